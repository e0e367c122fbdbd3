// Radio timing: the 16-bit time stamp, and the one-shot timing event after a
// start symbol that arms bit capture and the receiver's fallback bit clock.
#include <cstdint>

#include "fixtures.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/radio/RadioTimingC.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "platform/pc/models/rfm_model.h"

using namespace lirra_test;
namespace RT = RadioTimingC;
namespace Radio = DorsaHighSpeedRadioM;

namespace {

TEST(RadioTimingClock, CurrentTimeIsTheLow16BitsOfTheSimulatedTime) {
  setup_sim(1);
  struct Case {
    int64_t time;
    uint16_t stamp;
  };
  const Case cases[] = {
      {0, 0},     {65535, 65535},           {65536, 0},
      {65537, 1}, {TICKS_PER_SECOND, 2304}, {0x123456789LL, 0x6789},
  };
  for (const Case& c : cases) {
    kes_state.kes_time = c.time;
    EXPECT_EQ(RT::RadioTiming::currentTime(), c.stamp) << "at " << c.time;
  }
}

// Node 1 of two, its radio ready to receive but its channel monitor not
// running, so that only the timing and the bit clock act.
class RadioTiming : public ::testing::Test {
 protected:
  void SetUp() override {
    setup_sim(2);
    reset_radio_tables();
    kes_state.rfm = create_simple_model();
    kes_state.rfm->init();
    for (int i = 0; i < 2; i++) power_on(i);
    Radio::state.of(1).rec_ptr = &Radio::state.of(1).buffer;
    kes_switch_to_node(1);
  }
};

TEST_F(RadioTiming, StartSymbolArmsCaptureAndAFallbackBitClock) {
  kes_state.kes_time = 1000;
  ASSERT_EQ(Radio::ChannelMon::startSymDetect(), SUCCESS);
  ASSERT_NE(RT::state.of(1).radioTimingEvents, nullptr);
  EXPECT_EQ(RT::state.of(1).radioTimingEvents->time, 1400);

  run_until(1399);
  EXPECT_EQ(radio_waiting_state(1), NOT_WAITING);
  EXPECT_EQ(spiByteEvents[1], nullptr);

  dbg_modes = DBG_RADIO;
  StdoutCapture out;
  out.start();
  run_until(1400);
  EXPECT_EQ(out.text(),
            "1: RADIO: radio timing event handled for mote 1 at 0:0:0.00035000 with interval of "
            "0.\n"
            "1: RADIO: invalid radio timing event for mote 1 at 1400 discarded.\n");
  dbg_modes = DBG_NONE;
  EXPECT_EQ(RT::state.of(1).radioTimingEvents, nullptr);
  EXPECT_EQ(radio_waiting_state(1), WAITING_FOR_ONE_TO_CAPTURE);
  ASSERT_NE(spiByteEvents[1], nullptr);
  EXPECT_EQ(spiByteEvents[1]->time, 2219);
  // finishedTiming prepared the reception.
  EXPECT_EQ(SpiByteFifoC::state.of(1).state, SpiByteFifoC::READING);
  EXPECT_EQ(Radio::state.of(1).buffer.time, 1400);
  EXPECT_EQ(Radio::state.of(1).msg_length, 34);

  // Nobody sends: the receiver starts sampling at the fallback time.
  dbg_modes = DBG_RADIO;
  out.start();
  run_until(2218);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(radio_waiting_state(1), WAITING_FOR_ONE_TO_CAPTURE);
  out.start();
  run_until(2219);
  EXPECT_EQ(out.text(),
            "1: RADIO: Spi Byte event handled for mote 1 at 0:0:0.00055475 with interval of 100.\n"
            "1: RFM: Mote 1 got bit 0\n");
  EXPECT_EQ(radio_waiting_state(1), NOT_WAITING);
}

TEST_F(RadioTiming, SecondRequestWhilePendingIsReportedAndBothRun) {
  kes_state.kes_time = 1000;
  RT::RadioTiming::getTiming();
  kes_state.kes_time = 1100;
  dbg_modes = DBG_ERROR | DBG_RADIO;
  StdoutCapture out;
  out.start();
  EXPECT_EQ(RT::RadioTiming::getTiming(), 1);
  EXPECT_EQ(out.text(), "1: radioTIMING is in bad shape...");

  out.start();
  run_until(1500);
  EXPECT_EQ(out.text(),
            "1: RADIO: radio timing event handled for mote 1 at 0:0:0.00035000 with interval of "
            "0.\n"
            "1: RADIO: invalid radio timing event for mote 1 at 1400 discarded.\n"
            "1: RADIO: radio timing event handled for mote 1 at 0:0:0.00037500 with interval of "
            "0.\n"
            "1: RADIO: invalid radio timing event for mote 1 at 1500 discarded.\n");
  // The later event set the bit clock last.
  ASSERT_NE(spiByteEvents[1], nullptr);
  EXPECT_EQ(spiByteEvents[1]->time, 1500 + 819);
}

}  // namespace
