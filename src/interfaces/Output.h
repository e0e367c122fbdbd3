// Output: the application's sink for a value to show or send.
#pragma once

#include <cstdint>

#include "system/kes.h"

namespace Output {
using output_t = result_t(uint16_t value, uint16_t dest, bool onetime, int counter);
using removeCmd_t = void(uint16_t val);
using removeAll_t = void();
using outputComplete_t = result_t(result_t success);
}  // namespace Output
