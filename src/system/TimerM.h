// TimerM: three software timers per node, repeating or one-shot, over the
// node's one clock interrupt. A timer tick is one clock count at scale 3.
#pragma once

#include <cstdint>

#include "interfaces/Timer.h"
#include "platform/pc/per_node.h"
#include "system/kes.h"

namespace TimerM {

inline constexpr int NUM_TIMERS = 3;
inline constexpr uint8_t maxTimerInterval = 230;
inline constexpr uint8_t DEFAULT_SCALE = 3;

struct timer_s {
  uint8_t type;       // TIMER_REPEAT re-arms; anything else is one-shot
  int32_t ticks;      // the period given to start
  int32_t ticksLeft;  // ticks to the next expiry; 2 or less means expired
};

struct State {
  uint32_t mState;     // bit i set while timer i runs
  uint8_t mScale;      // clock scale given at init
  uint8_t mInterval;   // current clock interval in counts, at most 230
  int8_t queue_head;   // slot of the last id taken out
  int8_t queue_tail;   // slot of the last id put in
  uint8_t queue_size;  // ids waiting to be signalled
  uint8_t queue[NUM_TIMERS];
  timer_s mTimerList[NUM_TIMERS];
};
extern PerNode<State> state;

namespace StdControl {
result_t init();
result_t start();
}  // namespace StdControl

namespace Timer {
result_t start(uint8_t id, int8_t type, uint32_t interval);
result_t stop(uint8_t id);
// What an expiry of a timer id without a user does.
result_t default_fired(uint8_t id);
}  // namespace Timer

namespace Clock {
// The clock interrupt: counts are done in a task, not here.
result_t fire();
}  // namespace Clock

// Tasks and internal steps, exposed for the node's tests.
void HandleFire();
void signalOneTimer();
void adjustInterval();
void enqueue(uint8_t id);
uint8_t dequeue();

}  // namespace TimerM
