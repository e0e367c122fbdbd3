// The emulated clock: one repeating tick event per node whose period is the
// interval times the prescaled step, replaced on every rate change.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "fixtures.h"
#include "platform/pc/hardware/HPLClock.h"
#include "platform/pc/hardware/hpl.h"
#include "system/TimerM.h"
#include "system/sched.h"

using namespace lirra_test;

namespace {

constexpr int kNode = 2;

clock_tick_data_t* tick_data(event_t* e) { return static_cast<clock_tick_data_t*>(e->data); }

// Clock tick events of a node that are still valid, wherever they sit in the queue.
int valid_ticks_queued(int node) {
  int n = 0;
  const heap_t& heap = kes_state.queue.exact->heap();
  for (int i = 0; i < heap.size; i++) {
    auto* e = static_cast<event_t*>(heap.data[i].data);
    if (e->handle == event_clocktick_handle && e->mote == node && tick_data(e)->valid) n++;
  }
  return n;
}

std::string hex(const void* p) {
  char buf[32];
  snprintf(buf, sizeof buf, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
  return buf;
}

class ClockTest : public testing::Test {
 protected:
  void SetUp() override {
    setup_sim(3);
    kes_switch_to_node(kNode);
    power_on(kNode);
    kes_state.kes_time = 5000;
  }
};

struct RateCase {
  int interval;  // as the caller passes it, possibly negative
  int scale;
  int64_t period;  // 0: the clock stops
};

// Interval230Scale3, IntervalMinus26Scale3: names that stay the same from
// build to build.
std::string rate_name(const RateCase& c) {
  auto number = [](int v) { return v < 0 ? "Minus" + std::to_string(-v) : std::to_string(v); };
  return "Interval" + number(c.interval) + "Scale" + number(c.scale);
}
void PrintTo(const RateCase& c, std::ostream* os) { *os << rate_name(c); }

class ClockRates : public ClockTest, public testing::WithParamInterface<RateCase> {};

}  // namespace

TEST_P(ClockRates, ReplacesTheNodesClock) {
  const RateCase& c = GetParam();
  KESH_clock_set_rate(1, 1);
  event_t* old = clockEvents[kNode];
  ASSERT_NE(old, nullptr);

  dbg_modes = DBG_BOOT;
  StdoutCapture out;
  out.start();
  KESH_clock_set_rate(static_cast<char>(c.interval), static_cast<char>(c.scale));
  const std::string printed = out.text();

  EXPECT_EQ(tick_data(old)->valid, 0);
  event_t* now = clockEvents[kNode];
  if (c.period == 0) {
    EXPECT_EQ(printed, "");
    EXPECT_EQ(now, nullptr);
    EXPECT_EQ(kes_state.queue.exact->heap().size, 1);  // only the invalidated one
    return;
  }
  EXPECT_EQ(printed,
            "2: Clock initialized for mote 2 to " + std::to_string(c.period) + " ticks.\n");
  ASSERT_NE(now, nullptr);
  EXPECT_NE(now, old);
  EXPECT_EQ(now->time, 5000 + c.period);
  EXPECT_EQ(now->mote, kNode);
  EXPECT_EQ(now->force, 0);
  EXPECT_EQ(now->handle, event_clocktick_handle);
  EXPECT_EQ(now->cleanup, event_total_cleanup);
  EXPECT_EQ(tick_data(now)->interval, c.period);
  EXPECT_EQ(tick_data(now)->mote, kNode);
  EXPECT_EQ(tick_data(now)->valid, 1);
  EXPECT_EQ(valid_ticks_queued(kNode), 1);
}

INSTANTIATE_TEST_SUITE_P(Periods, ClockRates,
                         testing::Values(RateCase{230, 3, 898380}, RateCase{1, 1, 122},
                                         RateCase{255, 7, 31875000}, RateCase{-26, 3, 898380},
                                         RateCase{100, 0, 0}, RateCase{0, 5, 0}, RateCase{10, 8, 0},
                                         RateCase{10, -1, 0}),
                         [](const testing::TestParamInfo<RateCase>& info) {
                           return rate_name(info.param);
                         });

TEST_F(ClockTest, InterruptComesOnePeriodAfterTheRateAndEveryPeriodAfter) {
  KESH_clock_set_rate(static_cast<char>(230), 3);
  event_t* tick = clockEvents[kNode];
  dbg_modes = DBG_CLOCK;
  StdoutCapture out;
  out.start();
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_EQ(out.text(),
            "2: CLOCK: event handled for mote 2 at 0:0:0.22584500 with interval of 898380.\n"
            "2: CLOCK: event handled for mote 2 at 0:0:0.45044000 with interval of 898380.\n");
  EXPECT_EQ(kes_state.kes_time, 5000 + 2 * 898380);
  // The same record is back in the queue, one period on.
  EXPECT_EQ(kes_state.queue.exact->heap().size, 1);
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 5000 + 3 * 898380);
  EXPECT_EQ(kes_state.queue.exact->heap().data[0].data, tick);
  // Each interrupt reached the timer service, which posted its countdown.
  EXPECT_EQ(KESH_queue[0].tp, TimerM::HandleFire);
  EXPECT_EQ(KESH_queue[1].tp, TimerM::HandleFire);
  EXPECT_EQ(KESH_sched_free, 2);
}

TEST_F(ClockTest, TwoRateChangesAtOneTickLeaveOneClock) {
  dbg_modes = DBG_CLOCK | DBG_MEM;
  KESH_clock_set_rate(static_cast<char>(230), 3);
  event_t* first = clockEvents[kNode];
  void* first_data = first->data;
  KESH_clock_set_rate(100, 3);
  event_t* second = clockEvents[kNode];
  EXPECT_EQ(valid_ticks_queued(kNode), 1);

  // The second clock ticks twice before the first record comes due.
  StdoutCapture out;
  out.start();
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  out.text();
  EXPECT_EQ(kes_state.kes_time, 5000 + 2 * 390600);

  out.start();
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_EQ(out.text(), "2: CLOCK: invalid event discarded.\n2: freeing event data: " +
                            hex(first_data) + "\n2: freeing event: " + hex(first) + "\n");
  EXPECT_EQ(kes_state.kes_time, 5000 + 898380);
  EXPECT_EQ(KESH_sched_free, 2);  // the discarded one raised no interrupt
  EXPECT_EQ(kes_state.queue.exact->heap().size, 1);
  EXPECT_EQ(kes_state.queue.exact->heap().data[0].data, second);
  EXPECT_EQ(clockEvents[kNode], second);
}

TEST_F(ClockTest, SetIntervalKeepsTheScaleOfTheLastSetRate) {
  EXPECT_EQ(HPLClock::Clock::setRate(static_cast<char>(230), 3), SUCCESS);
  EXPECT_EQ(HPLClock::state->mscale, 3);
  EXPECT_EQ(tick_data(clockEvents[kNode])->interval, 898380);
  HPLClock::Clock::setInterval(100);
  EXPECT_EQ(tick_data(clockEvents[kNode])->interval, 390600);
  EXPECT_EQ(clockEvents[kNode]->time, 5000 + 390600);
  EXPECT_EQ(valid_ticks_queued(kNode), 1);
}

TEST_F(ClockTest, StoppedNodesTickIsDroppedAndARestartReplacesIt) {
  KESH_clock_set_rate(static_cast<char>(230), 3);
  kes_state.moteOn[kNode] = FALSE;

  dbg_modes = DBG_CLOCK;
  StdoutCapture out;
  out.start();
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));  // not re-inserted
  EXPECT_FALSE(KESH_run_next_task());             // no interrupt
  // The dropped tick is released, and the node no longer points at it.
  EXPECT_EQ(clockEvents[kNode], nullptr);

  kes_state.moteOn[kNode] = TRUE;
  kes_state.kes_time = 2000000;
  KESH_clock_set_rate(static_cast<char>(230), 3);
  EXPECT_NE(clockEvents[kNode], nullptr);
  EXPECT_EQ(kes_state.queue.exact->heap().size, 1);
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 2000000 + 898380);
  EXPECT_EQ(valid_ticks_queued(kNode), 1);
}
