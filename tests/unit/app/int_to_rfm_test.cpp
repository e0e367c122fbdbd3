// The sender: values wait in a 50-slot circular queue and take turns, one
// transmission per resend-timer expiry, until their count runs out or they
// are withdrawn.
#include "app_fixture.h"
#include "apps/lirra/wiring.h"
#include "system/AMStandard.h"
#include "system/TimerM.h"

using namespace lirra_test;

namespace {

using Sender = AppNode;
constexpr uint16_t kBcast = KES_BCAST_ADDR;

}  // namespace

TEST_F(Sender, QueueHoldsFortyNineValues) {
  EXPECT_EQ(IntToRfmM::Output::output(3, 1, TRUE, 0), SUCCESS);  // to itself: dropped
  EXPECT_TRUE(queued().empty());
  for (uint16_t v = 0; v < 49; v++) ASSERT_EQ(IntToRfmM::Output::output(v, 0, TRUE, 0), SUCCESS);
  EXPECT_EQ(IntToRfmM::Output::output(100, 0, TRUE, 0), FAIL);
  EXPECT_EQ(queued().size(), 49u);
  ASSERT_TRUE(expiry());  // the one-time head leaves
  EXPECT_EQ(IntToRfmM::Output::output(100, 0, TRUE, 0), SUCCESS);
  EXPECT_EQ(queued().back(), (Entry{100, 0, 1}));
}

TEST_F(Sender, OneTimeOnceRepeatedFiftyTimesTakingTurns) {
  IntToRfmM::Output::output(2, kBcast, TRUE, 0);
  IntToRfmM::Output::output(5, 0, FALSE, 0);
  IntToRfmM::Output::output(7, 2, FALSE, 0);
  const std::vector<Entry> sent = transmit_all();
  ASSERT_EQ(sent.size(), 101u);
  EXPECT_EQ(sent[0], (Entry{2, kBcast, 0}));
  for (size_t i = 1; i < sent.size(); i++)
    EXPECT_EQ(sent[i], (i % 2 == 1 ? Entry{5, 0, 0} : Entry{7, 2, 0})) << i;
}

TEST_F(Sender, RemoveCmdWithdrawsEveryEntryOfTheValue) {
  IntToRfmM::Output::output(7, 2, FALSE, 0);
  IntToRfmM::Output::output(7, 3, TRUE, 0);
  IntToRfmM::Output::output(9, 2, TRUE, 0);
  IntToRfmM::Output::removeCmd(7);
  EXPECT_EQ(queued(), (std::vector<Entry>{{7, 2, 0}, {7, 3, 0}, {9, 2, 1}}));
  // Each withdrawn head costs one expiry without a transmission.
  EXPECT_FALSE(expiry());
  EXPECT_FALSE(expiry());
  Entry e{};
  ASSERT_TRUE(expiry(&e));
  EXPECT_EQ(e, (Entry{9, 2, 0}));
  EXPECT_TRUE(queued().empty());
}

TEST_F(Sender, WithdrawnWhileUnderWayLeavesAtItsSendDone) {
  IntToRfmM::Output::output(7, 2, FALSE, 0);
  ASSERT_EQ(IntToRfmM::ResendTimer::fired(), SUCCESS);
  IntToRfmM::Output::removeCmd(7);
  drain_tasks();
  EXPECT_TRUE(queued().empty());
}

TEST_F(Sender, RemoveAllEmptiesTheQueue) {
  for (uint16_t v = 1; v <= 5; v++) IntToRfmM::Output::output(v, 0, FALSE, 0);
  IntToRfmM::Output::removeAll();
  EXPECT_TRUE(queued().empty());
  EXPECT_FALSE(expiry());
}

// A transmission under way completes; the values queued after removeAll
// are kept whole, whatever the one under way had left.
TEST_F(Sender, RemoveAllWhileUnderWayKeepsLaterValues) {
  for (const bool onetime : {true, false}) {
    SCOPED_TRACE(onetime);
    on(onetime ? 1 : 2);
    IntToRfmM::Output::output(5, 0, onetime, 0);
    ASSERT_EQ(IntToRfmM::ResendTimer::fired(), SUCCESS);
    IntToRfmM::Output::removeAll();
    EXPECT_TRUE(sender().pending);
    IntToRfmM::Output::output(4, kBcast, TRUE, 0);
    IntToRfmM::Output::output(13, 0, FALSE, 0);
    drain_tasks();  // the send-done of 5
    EXPECT_FALSE(sender().pending);
    EXPECT_EQ(queued(), (std::vector<Entry>{{4, kBcast, 1}, {13, 0, 50}}));
  }
}

TEST_F(Sender, RefusedSendIsTriedAgainAtTheNextExpiry) {
  IntToRfmM::Output::output(5, 0, TRUE, 0);
  AMStandard::state.of(1).state = TRUE;  // the message layer is busy
  EXPECT_FALSE(expiry());
  EXPECT_FALSE(sender().pending);
  EXPECT_EQ(queued(), (std::vector<Entry>{{5, 0, 1}}));
  AMStandard::state.of(1).state = FALSE;
  Entry e{};
  ASSERT_TRUE(expiry(&e));
  EXPECT_EQ(e, (Entry{5, 0, 0}));
}

TEST_F(Sender, SendDoneOfAnotherBufferIsIgnored) {
  IntToRfmM::Output::output(5, 0, TRUE, 0);
  ASSERT_EQ(IntToRfmM::ResendTimer::fired(), SUCCESS);
  KES_Msg other{};
  EXPECT_EQ(IntToRfmM::Send::sendDone(&other, SUCCESS), SUCCESS);
  EXPECT_TRUE(sender().pending);
  EXPECT_EQ(queued().size(), 1u);
}

TEST_F(Sender, ResendPeriodGrowsWithTheAddress) {
  for (const int node : {0, 1, 999}) {
    on(node);
    IntToRfmM::StdControl::start();
    EXPECT_EQ(TimerM::state.of(node).mTimerList[IntToRfmM::RESEND_TIMER_ID].ticks, 30 + 5 * node);
  }
}
