#include "system/TimerM.h"

#include "interfaces/Clock.h"
#include "interfaces/PowerManagement.h"
#include "interfaces/StdControl.h"
#include "platform/pc/hardware/hardware.h"
#include "system/sched.h"
#include "wiring.h"

namespace TimerM {

PerNode<State> state;

// Port through which the clock's running count is read.
static constexpr uint8_t CLOCK_COUNT_PORT = 18;

namespace StdControl {

result_t init() {
  state->mState = 0;
  state->mScale = DEFAULT_SCALE;
  state->mInterval = maxTimerInterval;
  state->queue_head = -1;
  state->queue_tail = -1;
  state->queue_size = 0;
  return call::Clock::setRate(static_cast<char>(state->mInterval),
                              static_cast<char>(state->mScale));
}

result_t start() { return SUCCESS; }

}  // namespace StdControl

namespace Timer {

result_t start(uint8_t id, int8_t type, uint32_t interval) {
  if (id >= NUM_TIMERS) return FAIL;
  if (type > TIMER_ONE_SHOT) return FAIL;
  State& s = *state;
  s.mTimerList[id].ticks = static_cast<int32_t>(interval);
  s.mTimerList[id].type = static_cast<uint8_t>(type);
  atomic_t a = atomic_start();
  const uint32_t sum = interval + inp_emulate(CLOCK_COUNT_PORT);
  s.mTimerList[id].ticksLeft = static_cast<int32_t>(sum);
  s.mState |= 1u << id;
  if (sum < s.mInterval) {
    s.mInterval = static_cast<uint8_t>(sum);
    call::Clock::setInterval(s.mInterval);
    call::PowerManagement::adjustPower();
  }
  atomic_end(a);
  return SUCCESS;
}

result_t stop(uint8_t id) {
  if (id >= NUM_TIMERS) return FAIL;
  if ((state->mState & (1u << id)) == 0) return FAIL;
  atomic_t a = atomic_start();
  state->mState &= ~(1u << id);
  atomic_end(a);
  return SUCCESS;
}

result_t default_fired(uint8_t) { return SUCCESS; }

}  // namespace Timer

namespace Clock {
result_t fire() {
  KES_post(HandleFire);
  return SUCCESS;
}
}  // namespace Clock

// A full fired queue can only come from failed posts of signalOneTimer. The
// newest expiry is then dropped rather than overwriting a waiting one, so
// every id already queued is still delivered once, oldest first.
void enqueue(uint8_t id) {
  State& s = *state;
  if (s.queue_size >= NUM_TIMERS) return;
  if (s.queue_tail == NUM_TIMERS - 1) s.queue_tail = -1;
  s.queue_tail++;
  s.queue_size++;
  s.queue[s.queue_tail] = id;
}

uint8_t dequeue() {
  State& s = *state;
  if (s.queue_size == 0) return NUM_TIMERS;
  if (s.queue_head == NUM_TIMERS - 1) s.queue_head = -1;
  s.queue_head++;
  s.queue_size--;
  return s.queue[s.queue_head];
}

void signalOneTimer() {
  uint8_t id = dequeue();
  if (id < NUM_TIMERS) call::Timer::fired(id);
}

void adjustInterval() {
  State& s = *state;
  uint8_t val = maxTimerInterval;
  if (s.mState != 0) {
    for (int i = 0; i < NUM_TIMERS; i++) {
      if ((s.mState & (1u << i)) != 0 && s.mTimerList[i].ticksLeft < val) {
        // A remaining time of 0 or less (a period below 3 ticks) would stop
        // or wrap the clock; the next interrupt then comes as soon as it can.
        const int32_t left = s.mTimerList[i].ticksLeft;
        val = left < 1 ? 1 : static_cast<uint8_t>(left);
      }
    }
    atomic_t a = atomic_start();
    s.mInterval = val;
    call::Clock::setInterval(s.mInterval);
    atomic_end(a);
  } else {
    atomic_t a = atomic_start();
    s.mInterval = maxTimerInterval;
    call::Clock::setInterval(maxTimerInterval);
    atomic_end(a);
  }
  call::PowerManagement::adjustPower();
}

void HandleFire() {
  State& s = *state;
  if (s.mState != 0) {
    for (uint8_t i = 0; i < NUM_TIMERS; i++) {
      if ((s.mState & (1u << i)) == 0) continue;
      timer_s& t = s.mTimerList[i];
      t.ticksLeft -= s.mInterval + 1;
      if (t.ticksLeft <= 2) {
        if (t.type == TIMER_REPEAT)
          t.ticksLeft += t.ticks;
        else
          s.mState &= ~(1u << i);
        enqueue(i);
        KES_post(signalOneTimer);
      }
    }
  }
  adjustInterval();
}

}  // namespace TimerM
