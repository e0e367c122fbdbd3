// Turning a node off takes its radio with it: whatever the node was sending
// leaves the air at once, so the rest of the cell goes on, and a node turned
// on again starts with a radio that nothing of its earlier life reaches.
#include <algorithm>
#include <ostream>
#include <string>

#include "apps/lirra/RfmToIntM.h"
#include "fixtures.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/ChannelMonC.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/radio/RadioTimingC.h"
#include "platform/pc/radio/SpiByteFifoC.h"

using namespace lirra_test;
namespace Radio = DorsaHighSpeedRadioM;

namespace {

constexpr int kNodes = 5;
constexpr int kOff = 2;  // the node turned off
constexpr int64_t kSecond = TICKS_PER_SECOND;

// Every ordered pair of the cell, error-free.
std::string all_pairs() {
  std::string links;
  for (int i = 0; i < kNodes; i++)
    for (int j = 0; j < kNodes; j++)
      if (i != j) links += std::to_string(i) + ":" + std::to_string(j) + " 0.0\n";
  return links;
}

event_t boots[kNodes];

// The whole application on every node of one cell, the nodes booting within
// the first second; node 0 starts its session about ten seconds after it
// boots.
void start_cell(bool lossy) {
  setup_sim(kNodes);
  reset_radio_tables();
  if (lossy) {
    const TempDir dir;
    kes_state.rfm = create_lossy_model(dir.write("cell.nss", all_pairs()).c_str());
  } else {
    kes_state.rfm = create_simple_model();
  }
  kes_state.rfm->init();
  for (int i = 0; i < kNodes; i++) {
    boots[i] = event_t{1 + 190'000 * i, i, 1, nullptr, event_boot_handle, nullptr, nullptr};
    queue_insert_event(&kes_state.queue, &boots[i]);
  }
}

// What the node turned off is doing at that moment.
enum class Moment { StartOfBroadcast, MiddleOfFrame, Acknowledgement };

// The node's bit on the air is a 1, in the part of a packet that `m` names.
bool sending_one_at(int node, Moment m) {
  const Radio::State& r = Radio::state.of(node);
  if (transmitting[node] != 1) return false;
  switch (m) {
    case Moment::StartOfBroadcast:
      return r.state == Radio::TRANSMITTING_START && r.send_ptr->addr == KES_BCAST_ADDR;
    case Moment::MiddleOfFrame:
      return r.state == Radio::TRANSMITTING && r.tx_count == LENGTH_BYTE_NUMBER + 2;
    case Moment::Acknowledgement:
      return r.state == Radio::ACK_SEND_STATE;
  }
  return false;
}

struct Case {
  const char* name;
  bool lossy;
  Moment moment;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TurnedOffWhileSending : public ::testing::TestWithParam<Case> {};

TEST_P(TurnedOffWhileSending, TheRestOfTheCellKeepsAnsweringNodeZero) {
  const Case& c = GetParam();
  start_cell(c.lossy);
  ASSERT_TRUE(run_until(20 * kSecond, [&] { return sending_one_at(kOff, c.moment); }));
  const int64_t off_at = kes_state.kes_time;
  lirra_stop_mote(kOff);
  EXPECT_EQ(transmitting[kOff], 0);

  run_until(off_at + 20 * kSecond);
  const RfmToIntM::State& zero = RfmToIntM::state.of(0);
  for (int n = 1; n < kNodes; n++) {
    SCOPED_TRACE(testing::Message() << "node " << n);
    EXPECT_EQ(zero.received[n], n == kOff ? 0 : 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, TurnedOffWhileSending,
    ::testing::Values(Case{"SimpleStartOfBroadcast", false, Moment::StartOfBroadcast},
                      Case{"SimpleMiddleOfFrame", false, Moment::MiddleOfFrame},
                      Case{"SimpleAcknowledgement", false, Moment::Acknowledgement},
                      Case{"LossyStartOfBroadcast", true, Moment::StartOfBroadcast},
                      Case{"LossyMiddleOfFrame", true, Moment::MiddleOfFrame},
                      Case{"LossyAcknowledgement", true, Moment::Acknowledgement}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A node turned off and on again 50 ticks later, before any event of its
// earlier life comes due. What the earlier life had pending: a bit clock
// (sending), a timing event (a start symbol just found), a wait for a 1 to
// capture with its fallback bit clock, a monitor's next sample (listening).
struct RestartCase {
  const char* name;
  bool (*pending)();
};

void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class TurnedOnAgain : public ::testing::TestWithParam<RestartCase> {};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// In the 1000 ticks after the restart the node's new life can only listen,
// one sample per 200 ticks: no bit moves, no timing event runs, and a
// neighbour's 1 bit captures nobody.
TEST_P(TurnedOnAgain, StartsWithACleanRadio) {
  start_cell(false);
  ASSERT_TRUE(run_until(20 * kSecond, GetParam().pending));
  lirra_stop_mote(kOff);
  const int64_t on_at = kes_state.kes_time + 50;
  run_until(on_at - 1);
  kes_state.kes_time = on_at;
  lirra_start_mote(kOff);
  EXPECT_EQ(radio_waiting_state(kOff), NOT_WAITING);

  dbg_modes = DBG_RADIO;
  StdoutCapture out;
  out.start();
  run_until(on_at + 1000);
  const std::string text = out.text();
  dbg_modes = DBG_NONE;
  const std::string mote = " event handled for mote " + std::to_string(kOff) + " ";
  EXPECT_EQ(count(text, "RADIO: Spi Byte" + mote), 0u);
  EXPECT_EQ(count(text, "RADIO: radio timing" + mote), 0u);
  EXPECT_EQ(count(text, "RADIO: Channel Mon" + mote), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Pending, TurnedOnAgain,
    ::testing::Values(
        RestartCase{"Sending", [] { return sending_one_at(kOff, Moment::StartOfBroadcast); }},
        RestartCase{"Timing",
                    [] { return RadioTimingC::state.of(kOff).radioTimingEvents != nullptr; }},
        RestartCase{"Capture",
                    [] { return radio_waiting_state(kOff) == WAITING_FOR_ONE_TO_CAPTURE; }},
        RestartCase{"Listening",
                    [] {
                      return kes_state.moteOn[kOff] &&
                             ChannelMonC::state.of(kOff).channelMonEvents != nullptr;
                    }}),
    [](const testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// -fast: a node turned off and on again while the cell is silent falls asleep
// again each time; it stays one entry on the list of listeners to wake, and
// the first 1 on the air still wakes it.
TEST(SleepingListener, TurnedOffAndOnThousandsOfTimesStaysListedOnce) {
  setup_sim(kNodes);
  queue_use_fifo_order(&kes_state.queue);
  channel_mon_let_listeners_sleep(true);
  struct Exact {  // the other tests' listeners never sleep
    ~Exact() {
      channel_mon_forget_sleepers();
      channel_mon_let_listeners_sleep(false);
    }
  } exact;
  reset_radio_tables();
  kes_state.rfm = create_simple_model();
  kes_state.rfm->init();
  for (int n = 0; n < kNodes; n++) lirra_start_mote(static_cast<uint16_t>(n));
  run_until(5000);
  size_t longest = channel_mon_sleepers_listed();
  EXPECT_EQ(longest, static_cast<size_t>(kNodes));
  for (int cycle = 0; cycle < 5000; cycle++) {
    lirra_stop_mote(kOff);
    lirra_start_mote(kOff);
    run_until(kes_state.kes_time + 400);  // its first sample finds silence
    longest = std::max(longest, channel_mon_sleepers_listed());
  }
  EXPECT_LE(longest, static_cast<size_t>(kNodes));

  // Node 0 sends: every listener wakes, the restarted one included, and
  // finds the start symbol.
  kes_switch_to_node(0);
  KES_Msg msg{};
  msg.addr = KES_BCAST_ADDR;
  msg.length = 4;
  ASSERT_EQ(Radio::Send::send(&msg), SUCCESS);
  EXPECT_TRUE(run_until(kes_state.kes_time + 100000,
                        [] { return radio_waiting_state(kOff) == WAITING_FOR_ONE_TO_PASS; }));
  EXPECT_EQ(channel_mon_sleepers_listed(), 0u);
}

}  // namespace
