// HPLClock: the Clock interface over the emulated compare interrupt.
#pragma once

#include <cstdint>

#include "interfaces/Clock.h"
#include "platform/pc/per_node.h"
#include "system/kes.h"

namespace HPLClock {

struct State {
  uint8_t mscale;  // scale of the last setRate
};
extern PerNode<State> state;

namespace Clock {
result_t setRate(char interval, char scale);
void setInterval(uint8_t value);
}  // namespace Clock

// The compare interrupt routine, run at every clock tick: signals fire.
void SIG_OUTPUT_COMPARE2_interrupt();

}  // namespace HPLClock
