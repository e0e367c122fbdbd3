// Commands as the command-reading thread hands them over: refused ones leave
// everything as it was, the immediate ones act at once, the others are
// queued for their time.
#include "platform/pc/frontend/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/pc/models/adc_model.h"

namespace {

using lirra_test::StdoutCapture;

// processCommand takes ownership of a malloc'ed header and payload.
void process(uint16_t type, uint16_t mote, int64_t time, std::vector<uint8_t> payload) {
  auto* msg = static_cast<GuiMsg*>(malloc(sizeof(GuiMsg)));
  *msg = GuiMsg{type, mote, time, static_cast<uint16_t>(payload.size())};
  char* bytes = nullptr;
  if (!payload.empty()) {
    bytes = static_cast<char*>(malloc(payload.size()));
    memcpy(bytes, payload.data(), payload.size());
  }
  processCommand(msg, bytes);
}

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    lirra_test::setup_sim(4, DBG_SIM);
    kes_state.adc = create_generic_adc_model();
    kes_state.adc->init();
  }
};

TEST_F(Commands, RefusedCommandsQueueNothingAndSayWhy) {
  struct Case {
    uint16_t type, mote;
    size_t payload;
    const char* line;
  } cases[] = {
      {AM_TURNONMOTECOMMAND, 1000, 0,
       "SIM: Dropping command type 5 for mote 1000: motes must be below 1000.\n"},
      {AM_RADIOMSGSENDCOMMAND, 65535, 44,
       "SIM: Dropping command type 7 for mote 65535: motes must be below 1000.\n"},
      {AM_SETADCPORTVALUECOMMAND, 1, 2,
       "SIM: Ignoring command type 10 for mote 1: payload of 2 bytes, 4 needed.\n"},
      {AM_SETLINKPROBCOMMAND, 1, 4,
       "SIM: Ignoring command type 9 for mote 1: payload of 4 bytes, 8 needed.\n"},
      {AM_RADIOMSGSENDCOMMAND, 2, 43,
       "SIM: Ignoring command type 7 for mote 2: payload of 43 bytes, 44 needed.\n"},
      {AM_UARTMSGSENDCOMMAND, 2, 0,
       "SIM: Ignoring command type 8 for mote 2: payload of 0 bytes, 44 needed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StdoutCapture out;
    out.start();
    process(c.type, c.mote, 0, std::vector<uint8_t>(c.payload, 0x11));
    EXPECT_EQ(out.text(), c.line);
    EXPECT_TRUE(queue_is_empty(&kes_state.queue));
  }
  // The short ADC command set nothing.
  for (int port = 0; port < ADC_NUM_PORTS_PER_NODE; port++) EXPECT_EQ(adcValues[1][port], 0xFFFF);
}

// The immediate commands hand a node beyond the tables to their model, which
// refuses it with its own line (the ADC model's has no line end).
TEST_F(Commands, ImmediateCommandsLeaveNodesBeyondTheTablesToTheirModel) {
  dbg_modes = DBG_SIM | DBG_ERROR;
  struct Case {
    uint16_t type, mote;
    std::vector<uint8_t> payload;
    const char* line;
  } cases[] = {
      {AM_SETADCPORTVALUECOMMAND, 1000, {7, 0, 1, 0},
       "0: GENERIC_ADC_MODEL: trying to set value with invalid parameters: [moteID = 1000] "
       "[port = 7]"},
      {AM_SETADCPORTVALUECOMMAND, 65535, {255, 0, 1, 0},
       "0: GENERIC_ADC_MODEL: trying to set value with invalid parameters: [moteID = 65535] "
       "[port = 255]"},
      {AM_SETLINKPROBCOMMAND, 1000, {1, 0, 0, 0, 0x10, 0x27, 0, 0},
       "0: RFM: ZUX: Setting loss prob 1000->1 to 1.000\n"
       "0: RFM: link 1000->1 ignored, nodes must be below 1000.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    StdoutCapture out;
    out.start();
    process(c.type, c.mote, 0, c.payload);
    EXPECT_EQ(out.text(), c.line);
    EXPECT_TRUE(queue_is_empty(&kes_state.queue));
  }
}

TEST_F(Commands, AdcValueIsWhatTheNodeThenReads) {
  process(AM_SETADCPORTVALUECOMMAND, 3, 40000000, {1, 0xAA, 0x00, 0x02});
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));  // at once, whatever the time
  EXPECT_EQ(kes_state.adc->read(3, 1, 0), 512);
}

TEST_F(Commands, QueuedCommandsActAtTheirTime) {
  kes_state.kes_time = 1000;
  process(AM_TURNONMOTECOMMAND, 2, 40000000, {});
  process(3, 1, 0, {});  // an event's type code; refused when handled
  ASSERT_EQ(queue_peek_event_time(&kes_state.queue), 0);

  StdoutCapture out;
  out.start();
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_EQ(out.text(),
            "SIM: Handling incoming command type 3 for mote 1\n"
            "SIM: Unrecognizable command type received from Orvane 3\n");
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 40000000);
  event_t* on = queue_pop_event(&kes_state.queue);
  EXPECT_EQ(on->mote, 2);
  EXPECT_EQ(on->force, 1);  // handled though the node is off
  event_cleanup(on);
}

}  // namespace
