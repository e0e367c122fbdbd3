// The progress line: while standard error is a terminal, one self-updating
// line there shows how far a run has got (simulated time, share of the time
// limit, simulated seconds per wall-clock second, events per second). When
// standard error is not a terminal nothing is ever written, so every output
// stays as it is.
#pragma once

#include <cstdint>

namespace progress {

// Every this many events the wall clock is read; a clock read per event
// would cost about as much as the event itself.
constexpr uint32_t kEventsPerClockRead = 256;

extern bool active;         // standard error is a terminal and the run is under way
extern uint32_t countdown;  // events left until the next clock read

// Starts the line for a run to max_run_time ticks (0: no limit).
void start(uint64_t max_run_time);
// Redraws the line when its refresh interval has passed; does nothing while
// the line is not active.
void tick();
// Erases the line; the completion and SIGINT lines then start on a clean row.
void finish();

// Called once per handled event.
inline void event() {
  if (active && --countdown == 0) tick();
}

}  // namespace progress
