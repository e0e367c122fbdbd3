#include "platform/pc/hardware/HPLClock.h"

#include "interfaces/Clock.h"
#include "platform/pc/hardware/hpl.h"
#include "wiring.h"

namespace HPLClock {

PerNode<State> state;

namespace Clock {

result_t setRate(char interval, char scale) {
  state->mscale = static_cast<uint8_t>(scale);
  KESH_clock_set_rate(interval, scale);
  return SUCCESS;
}

void setInterval(uint8_t value) {
  KESH_clock_set_rate(static_cast<char>(value), static_cast<char>(state->mscale));
}

}  // namespace Clock

void SIG_OUTPUT_COMPARE2_interrupt() { call::Clock::fire(); }

}  // namespace HPLClock
