// IntToLedsM: shows the low three bits of a count on the red, green and
// yellow LEDs.
#pragma once

#include <cstdint>

#include "system/kes.h"

namespace IntToLedsM {
namespace StdControl {
result_t init();
result_t start();
result_t stop();
}  // namespace StdControl
namespace Output {
result_t output(uint16_t value, uint16_t dest, bool onetime, int counter);
void removeCmd(uint16_t val);
void removeAll();
}  // namespace Output
void outputDone();  // task
}  // namespace IntToLedsM
