// Timer: start a repeating or one-shot timer of interval ticks (1/1024 s),
// stop it; fired is signalled at every expiry.
#pragma once

#include <cstdint>

#include "system/kes.h"

inline constexpr int8_t TIMER_REPEAT = 0;
inline constexpr int8_t TIMER_ONE_SHOT = 1;

namespace Timer {
using start_t = result_t(int8_t type, uint32_t interval);
using stop_t = result_t();
using fired_t = result_t();
}  // namespace Timer

// The provider's side of a parameterised Timer: one provider serves several
// timers, and every operation names its timer by id first.
namespace Timer::provider {
using start_t = result_t(uint8_t id, int8_t type, uint32_t interval);
using stop_t = result_t(uint8_t id);
using fired_t = result_t(uint8_t id);
}  // namespace Timer::provider
