#include "platform/pc/hardware/HPLClock.h"

#include <type_traits>

#include "platform/pc/hardware/hpl.h"
#include "platform/pc/lirra.h"
#include "system/TimerM.h"

namespace HPLClock {

PerNode<State> state;

namespace call {
namespace Clock {
static result_t fire() { return TimerM::Clock::fire(); }
static_assert(std::is_same_v<decltype(fire), ::Clock::fire_t>);
}  // namespace Clock
}  // namespace call

namespace Clock {

static_assert(std::is_same_v<decltype(setRate), ::Clock::setRate_t>);
static_assert(std::is_same_v<decltype(setInterval), ::Clock::setInterval_t>);

result_t setRate(char interval, char scale) {
  state->mscale = static_cast<uint8_t>(scale);
  KESH_clock_set_rate(interval, scale);
  return SUCCESS;
}

void setInterval(uint8_t value) {
  KESH_clock_set_rate(static_cast<char>(value), static_cast<char>(state->mscale));
}

}  // namespace Clock

}  // namespace HPLClock

void SIG_OUTPUT_COMPARE2_interrupt() { HPLClock::call::Clock::fire(); }
