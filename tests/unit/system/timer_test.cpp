// The timer service: three timers per node counted down over the clock
// interrupt, whose interval follows the nearest expiry.
#include <vector>

#include "fixtures.h"
#include "platform/pc/hardware/hpl.h"
#include "system/TimerM.h"
#include "system/sched.h"

using namespace lirra_test;

namespace {

constexpr int kNode = 1;
constexpr int64_t kStep = 3906;  // simulation ticks per timer tick

TimerM::State& timers() { return TimerM::state.of(kNode); }
int32_t ticks_left(int id) { return timers().mTimerList[id].ticksLeft; }

// The node's clock period in simulation ticks, 0 when stopped.
int64_t clock_period() {
  event_t* e = clockEvents[kNode];
  return e == nullptr ? 0 : static_cast<clock_tick_data_t*>(e->data)->interval;
}

std::vector<int> dequeue_all() {
  std::vector<int> ids;
  for (uint8_t id = TimerM::dequeue(); id != TimerM::NUM_TIMERS; id = TimerM::dequeue())
    ids.push_back(id);
  return ids;
}

void start_timer_zero(event_t*, KES_state_t*) {
  EXPECT_EQ(TimerM::Timer::start(0, TIMER_REPEAT, 1000), SUCCESS);
}

class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    setup_sim(2);
    kes_switch_to_node(kNode);
    power_on(kNode);
    ASSERT_EQ(TimerM::StdControl::init(), SUCCESS);
  }
};

}  // namespace

TEST_F(TimerTest, InitClearsTimersAndStartsTheClockAt230) {
  ASSERT_EQ(TimerM::Timer::start(2, TIMER_REPEAT, 40), SUCCESS);
  TimerM::enqueue(2);
  dbg_modes = DBG_BOOT;
  StdoutCapture out;
  out.start();
  EXPECT_EQ(TimerM::StdControl::init(), SUCCESS);
  EXPECT_EQ(out.text(), "1: Clock initialized for mote 1 to 898380 ticks.\n");
  EXPECT_EQ(timers().mState, 0u);
  EXPECT_EQ(timers().mScale, 3);
  EXPECT_EQ(timers().mInterval, 230);
  EXPECT_EQ(timers().queue_head, -1);
  EXPECT_EQ(timers().queue_tail, -1);
  EXPECT_EQ(timers().queue_size, 0);
  EXPECT_EQ(timers().mTimerList[2].ticks, 40);  // records are left as they were
  EXPECT_EQ(clock_period(), 230 * kStep);
  EXPECT_EQ(TimerM::StdControl::start(), SUCCESS);
}

TEST_F(TimerTest, StartAndStopResults) {
  EXPECT_EQ(TimerM::Timer::start(3, TIMER_REPEAT, 100), FAIL);
  EXPECT_EQ(TimerM::Timer::start(0, 2, 100), FAIL);
  EXPECT_EQ(timers().mState, 0u);
  EXPECT_EQ(timers().mTimerList[0].ticks, 0);
  EXPECT_EQ(TimerM::Timer::stop(0), FAIL);
  EXPECT_EQ(TimerM::Timer::stop(3), FAIL);

  EXPECT_EQ(TimerM::Timer::start(0, TIMER_REPEAT, 100), SUCCESS);
  EXPECT_EQ(timers().mState, 1u);
  EXPECT_EQ(timers().mTimerList[0].ticks, 100);
  EXPECT_EQ(ticks_left(0), 355);  // the running count, always 255, is added
  EXPECT_EQ(clock_period(), 230 * kStep);
  EXPECT_EQ(TimerM::Timer::stop(0), SUCCESS);
  EXPECT_EQ(timers().mState, 0u);
  EXPECT_EQ(TimerM::Timer::stop(0), FAIL);

  // Starting a running timer restarts it with the new type and interval.
  EXPECT_EQ(TimerM::Timer::start(2, TIMER_REPEAT, 50), SUCCESS);
  EXPECT_EQ(TimerM::Timer::start(2, TIMER_ONE_SHOT, 70), SUCCESS);
  EXPECT_EQ(timers().mState, 4u);
  EXPECT_EQ(timers().mTimerList[2].type, TIMER_ONE_SHOT);
  EXPECT_EQ(timers().mTimerList[2].ticks, 70);
  EXPECT_EQ(ticks_left(2), 325);
}

TEST_F(TimerTest, StartShortensTheClockOnlyWhenTheSumWrapsBelowTheInterval) {
  kes_state.kes_time = 7000;
  event_t* clock = clockEvents[kNode];
  ASSERT_EQ(TimerM::Timer::start(0, TIMER_REPEAT, 0), SUCCESS);  // 255 left
  EXPECT_EQ(timers().mInterval, 230);
  EXPECT_EQ(clockEvents[kNode], clock);

  ASSERT_EQ(TimerM::Timer::start(1, TIMER_REPEAT, 0xFFFFFFFFu - 244), SUCCESS);  // wraps to 10
  EXPECT_EQ(ticks_left(1), 10);
  EXPECT_EQ(timers().mInterval, 10);
  EXPECT_EQ(clock_period(), 10 * kStep);
  EXPECT_EQ(clockEvents[kNode]->time, 7000 + 10 * kStep);
}

TEST_F(TimerTest, EveryAcceptedStartReadsTheClockPort) {
  dbg_modes = DBG_HARD;
  StdoutCapture out;
  out.start();
  TimerM::Timer::start(3, TIMER_REPEAT, 100);
  TimerM::Timer::start(0, 2, 100);
  EXPECT_EQ(out.text(), "");
  out.start();
  TimerM::Timer::start(0, TIMER_REPEAT, 100);
  TimerM::Timer::start(1, TIMER_ONE_SHOT, 100);
  EXPECT_EQ(out.text(), "1: inp(18)\n1: inp(18)\n");
}

TEST_F(TimerTest, RepeatingTimerCountsDownAndCarriesTheOvershoot) {
  ASSERT_EQ(TimerM::Timer::start(1, TIMER_REPEAT, 1000), SUCCESS);
  EXPECT_EQ(ticks_left(1), 1255);
  const int32_t before_expiry[] = {1024, 793, 562, 331, 100};
  for (int32_t left : before_expiry) {
    TimerM::HandleFire();
    EXPECT_EQ(ticks_left(1), left);
    EXPECT_EQ(timers().queue_size, 0);
  }
  EXPECT_EQ(timers().mInterval, 100);
  EXPECT_EQ(clock_period(), 100 * kStep);

  TimerM::HandleFire();  // brings it to -1: expiry, re-armed from there
  EXPECT_EQ(ticks_left(1), 999);
  EXPECT_EQ(timers().mState, 2u);
  EXPECT_EQ(timers().mInterval, 230);
  EXPECT_EQ(dequeue_all(), std::vector<int>{1});

  // Then 1000 counted ticks to the next expiry: four interrupts at 230, one at 75.
  const int32_t next_period[] = {768, 537, 306, 75};
  for (int32_t left : next_period) {
    TimerM::HandleFire();
    EXPECT_EQ(ticks_left(1), left);
  }
  EXPECT_EQ(timers().mInterval, 75);
  TimerM::HandleFire();
  EXPECT_EQ(ticks_left(1), 999);
  EXPECT_EQ(dequeue_all(), std::vector<int>{1});
}

TEST_F(TimerTest, RepeatingTimerExpiresEvery995StepsOnTheRealClock) {
  ASSERT_EQ(TimerM::Timer::start(1, TIMER_REPEAT, 1000), SUCCESS);
  const int64_t first = 5 * 230 * kStep + 100 * kStep;
  const int64_t expiries[] = {first, first + 995 * kStep, first + 2 * 995 * kStep};
  for (int n = 0; n < 3; n++) {
    run_until(expiries[n] - 1);
    EXPECT_EQ(timers().queue_head, n - 1) << n;  // one fired id taken per expiry
    run_until(expiries[n]);
    EXPECT_EQ(timers().queue_head, n) << n;
    EXPECT_EQ(timers().queue[n], 1);
    EXPECT_EQ(timers().queue_size, 0);  // delivered in the same drain
    EXPECT_EQ(ticks_left(1), 999);
  }
  EXPECT_EQ(kes_state.kes_time, first + 2 * 995 * kStep);
}

TEST_F(TimerTest, TimersWithinThreeTicksExpireTogetherInIdOrder) {
  ASSERT_EQ(TimerM::Timer::start(0, TIMER_REPEAT, 1003), SUCCESS);
  ASSERT_EQ(TimerM::Timer::start(1, TIMER_REPEAT, 1000), SUCCESS);
  ASSERT_EQ(TimerM::Timer::start(2, TIMER_REPEAT, 1004), SUCCESS);
  for (int i = 0; i < 5; i++) TimerM::HandleFire();
  EXPECT_EQ(ticks_left(0), 103);
  EXPECT_EQ(ticks_left(1), 100);
  EXPECT_EQ(ticks_left(2), 104);
  EXPECT_EQ(timers().mInterval, 100);

  TimerM::HandleFire();  // 2, -1 and 3 left: the first two have expired
  EXPECT_EQ(dequeue_all(), (std::vector<int>{0, 1}));
  EXPECT_EQ(ticks_left(0), 1005);
  EXPECT_EQ(ticks_left(1), 999);
  EXPECT_EQ(ticks_left(2), 3);
  EXPECT_EQ(timers().mInterval, 3);

  TimerM::HandleFire();
  EXPECT_EQ(dequeue_all(), std::vector<int>{2});
  EXPECT_EQ(ticks_left(2), 1003);
}

TEST_F(TimerTest, OneShotTimerStopsAtItsExpiry) {
  ASSERT_EQ(TimerM::Timer::start(2, TIMER_ONE_SHOT, 500), SUCCESS);
  for (int i = 0; i < 3; i++) TimerM::HandleFire();
  EXPECT_EQ(ticks_left(2), 62);
  EXPECT_EQ(timers().mInterval, 62);
  TimerM::HandleFire();
  EXPECT_EQ(timers().mState, 0u);
  EXPECT_EQ(ticks_left(2), -1);
  EXPECT_EQ(timers().mInterval, 230);
  EXPECT_EQ(clock_period(), 230 * kStep);
  // Stopping it now fails, and its queued expiry is still delivered.
  EXPECT_EQ(TimerM::Timer::stop(2), FAIL);
  EXPECT_EQ(dequeue_all(), std::vector<int>{2});
  TimerM::HandleFire();
  EXPECT_EQ(ticks_left(2), -1);
  EXPECT_EQ(timers().queue_size, 0);
}

TEST_F(TimerTest, StartInTheMiddleOfAPeriodIsFirstCountedAtItsEnd) {
  event_t* clock = clockEvents[kNode];
  event_t starter{400000, kNode, 0, nullptr, start_timer_zero, nullptr, nullptr};
  queue_insert_event(&kes_state.queue, &starter);
  run_until(230 * kStep - 1);
  EXPECT_EQ(timers().mState, 1u);
  EXPECT_EQ(ticks_left(0), 1255);
  EXPECT_EQ(clockEvents[kNode], clock);  // the running period was not cut short
  EXPECT_EQ(clock->time, 230 * kStep);
  run_until(230 * kStep);
  EXPECT_EQ(ticks_left(0), 1255 - 231);
}

TEST_F(TimerTest, IntervalReturnsTo230WhenNoTimerRuns) {
  ASSERT_EQ(TimerM::Timer::start(0, TIMER_REPEAT, 1000), SUCCESS);
  for (int i = 0; i < 5; i++) TimerM::HandleFire();
  EXPECT_EQ(clock_period(), 100 * kStep);
  EXPECT_EQ(TimerM::Timer::stop(0), SUCCESS);
  EXPECT_EQ(timers().mInterval, 100);  // stop leaves the clock alone
  EXPECT_EQ(clock_period(), 100 * kStep);
  TimerM::HandleFire();
  EXPECT_EQ(timers().mInterval, 230);
  EXPECT_EQ(clock_period(), 230 * kStep);
  EXPECT_EQ(ticks_left(0), 100);
  EXPECT_EQ(timers().queue_size, 0);
}

TEST_F(TimerTest, PeriodBelowThreeTicksKeepsTheClockRunning) {
  ASSERT_EQ(TimerM::Timer::start(0, TIMER_REPEAT, 1), SUCCESS);
  TimerM::HandleFire();
  EXPECT_EQ(ticks_left(0), 25);
  TimerM::HandleFire();  // -1, re-armed to 0
  EXPECT_EQ(ticks_left(0), 0);
  EXPECT_EQ(timers().mInterval, 1);
  EXPECT_EQ(clock_period(), kStep);
  TimerM::HandleFire();  // -2, re-armed to -1
  EXPECT_EQ(ticks_left(0), -1);
  EXPECT_EQ(timers().mInterval, 1);
  EXPECT_EQ(clock_period(), kStep);
  EXPECT_EQ(dequeue_all(), (std::vector<int>{0, 0}));
}

TEST_F(TimerTest, FullFiredQueueDropsTheNewestExpiry) {
  TimerM::enqueue(0);
  TimerM::enqueue(1);
  TimerM::enqueue(2);
  TimerM::enqueue(1);
  EXPECT_EQ(timers().queue_size, 3);
  EXPECT_EQ(dequeue_all(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(timers().queue_size, 0);
  // The ring wraps around and stays oldest first.
  TimerM::enqueue(2);
  TimerM::enqueue(0);
  EXPECT_EQ(TimerM::dequeue(), 2);
  TimerM::enqueue(1);
  EXPECT_EQ(dequeue_all(), (std::vector<int>{0, 1}));
  TimerM::signalOneTimer();  // nothing waiting: nothing happens
  EXPECT_EQ(timers().queue_size, 0);
}
