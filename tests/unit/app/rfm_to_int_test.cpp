// The receiver's session protocol on one node: what it queues, counts,
// prints and shows for each number it hears.
#include <string>

#include "app_fixture.h"
#include "apps/lirra/IntToLedsM.h"
#include "platform/pc/models/rfm_model.h"

using namespace lirra_test;

namespace {

using Receiver = AppNode;
constexpr uint16_t kBcast = KES_BCAST_ADDR;

}  // namespace

TEST_F(Receiver, JoinsANewerSessionOnly) {
  on(7);
  hear(2, 3);
  EXPECT_EQ(receiver().lastSeq, 2);
  EXPECT_EQ(receiver().requester, 3);
  const std::vector<Entry> joined{{2, kBcast, 1}, {17, 3, 50}};
  EXPECT_EQ(queued(), joined);
  hear(2, 4);  // the same session again
  hear(0, 4);
  EXPECT_EQ(receiver().requester, 3);
  EXPECT_EQ(queued(), joined);
  hear(4, 5);  // a newer one: the old session's values go
  EXPECT_EQ(receiver().requester, 5);
  EXPECT_EQ(queued(), (std::vector<Entry>{{4, kBcast, 1}, {19, 5, 50}}));
}

TEST_F(Receiver, CountsAcknowledgesAndRelaysANewOrigin) {
  on(3);
  hear(2, 1);
  IntToRfmM::Output::removeAll();
  dbg_modes = DBG_TEMP;
  StdoutCapture out;
  out.start();
  hear(17, 7);  // node 7's response
  EXPECT_EQ(out.text(), "3: Response from 7, relay for 7\n3: Counter: Value is 1\n");
  EXPECT_EQ(receiver().counter, 1);
  EXPECT_EQ(leds(), 1);
  EXPECT_EQ(queued(), (std::vector<Entry>{{17, 7, 1}, {17, 1, 50}}));
  // A repetition is acknowledged again, nothing more.
  out.start();
  hear(17, 7);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(receiver().counter, 1);
  EXPECT_EQ(queued(), (std::vector<Entry>{{17, 7, 1}, {17, 1, 50}, {17, 7, 1}}));
  // The requester's copy of 17 acknowledges it: every entry of 17 goes.
  hear(17, 1);
  for (const Entry& e : queued()) EXPECT_EQ(e.count, 0);
}

TEST_F(Receiver, RelayedResponseNamesTheOriginNotTheRelay) {
  on(1);
  hear(2, 0);
  dbg_modes = DBG_TEMP;
  StdoutCapture out;
  out.start();
  hear(17, 3);  // origin 7's response, passed on by node 3
  EXPECT_EQ(out.text(), "1: Response from 3, relay for 7\n1: Counter: Value is 1\n");
}

// Origins beyond the node limit are acknowledged but neither counted nor
// passed on; the last node is counted.
TEST_F(Receiver, OriginsOutsideTheNodeRangeAreOnlyAcknowledged) {
  const struct {
    int node;
    uint16_t val;
    bool counted;
  } cases[] = {
      {1, 2 + 2 * 999 + 1, true},
      {2, 2 + 2 * 1000 + 1, false},
      {3, 65535, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.val);
    on(c.node);
    hear(2, 0);
    IntToRfmM::Output::removeAll();
    hear(c.val, 5);
    EXPECT_EQ(receiver().counter, c.counted ? 1 : 0);
    std::vector<Entry> expected{{c.val, 5, 1}};
    if (c.counted) expected.push_back({c.val, 0, 50});
    EXPECT_EQ(queued(), expected);
  }
}

TEST_F(Receiver, NodeZeroStartsSessionTwo) {
  on(0);
  dbg_modes = DBG_TEMP;
  StdoutCapture out;
  out.start();
  EXPECT_EQ(RfmToIntM::Timer::fired(), SUCCESS);
  EXPECT_EQ(out.text(), "0: A new session started. The sequence # is 2\n");
  EXPECT_EQ(queued(), (std::vector<Entry>{{2, kBcast, 1}}));
  EXPECT_EQ(leds(), 0);
  // Its relays go to itself and vanish; the count shows on the LEDs.
  for (uint16_t origin = 1; origin <= 9; origin++) hear(2 + 2 * origin + 1, origin);
  EXPECT_EQ(receiver().counter, 9);
  EXPECT_EQ(leds(), 1);  // 9 modulo 8: red only
  for (const Entry& e : queued()) EXPECT_EQ(e.count, 1);  // acknowledgements only
}

TEST_F(Receiver, JoiningByRadioKeepsTheOldSessionsMarks) {
  on(1);
  hear(2, 0);
  hear(2 + 2 * 4 + 1, 4);
  EXPECT_EQ(receiver().counter, 1);
  hear(4, 0);
  EXPECT_EQ(receiver().counter, 0);
  hear(4 + 2 * 4 + 1, 4);  // origin 4 again, in session 4
  EXPECT_EQ(receiver().counter, 0);
  EXPECT_EQ(queued().back(), (Entry{13, 4, 1}));
}

TEST_F(Receiver, LedsShowTheCountModuloEight) {
  const struct {
    int counter;
    int leds;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 5}, {7, 7}, {8, 0}, {9, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counter);
    EXPECT_EQ(IntToLedsM::Output::output(0, 0, TRUE, c.counter), SUCCESS);
    EXPECT_EQ(leds(), c.leds);
  }
}

// Three nodes in one cell, the whole application on each.
TEST(Session, RestartedNodeZeroBeginsAgainWithSessionTwo) {
  setup_sim(3);
  kes_state.rfm = create_simple_model();
  kes_state.rfm->init();
  for (uint16_t n = 0; n < 3; n++) lirra_start_mote(n);
  run_until(15 * TICKS_PER_SECOND);
  EXPECT_EQ(RfmToIntM::state.of(0).counter, 2);
  for (int n = 1; n < 3; n++) EXPECT_EQ(RfmToIntM::state.of(n).lastSeq, 2);

  lirra_stop_mote(0);
  lirra_start_mote(0);
  EXPECT_EQ(RfmToIntM::state.of(0).lastSeq, 0);
  dbg_modes = DBG_TEMP;
  StdoutCapture out;
  out.start();
  run_until(30 * TICKS_PER_SECOND);
  // The others are in session 2 already: nobody answers.
  EXPECT_EQ(out.text(), "0: A new session started. The sequence # is 2\n");
  EXPECT_EQ(RfmToIntM::state.of(0).lastSeq, 2);
  EXPECT_EQ(RfmToIntM::state.of(0).counter, 0);
}
