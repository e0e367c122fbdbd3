// RadioTiming: aligns a receiver's bit clock after a start symbol, and a
// 16-bit time stamp.
#pragma once

#include <cstdint>

namespace RadioTiming {
using getTiming_t = uint16_t();
using currentTime_t = uint16_t();
}  // namespace RadioTiming
