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
