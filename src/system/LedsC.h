// LedsC: each node's three LEDs, active low, with a line for every change.
#pragma once

#include <cstdint>

#include "interfaces/Leds.h"
#include "platform/pc/per_node.h"
#include "system/kes.h"

namespace LedsC {

inline constexpr uint8_t RED_BIT = 1;
inline constexpr uint8_t GREEN_BIT = 2;
inline constexpr uint8_t YELLOW_BIT = 4;

struct State {
  uint8_t ledsOn;  // bit set of the LEDs that are on
};
extern PerNode<State> state;

namespace Leds {
result_t init();
result_t redOn();
result_t redOff();
result_t greenOn();
result_t greenOff();
result_t yellowOn();
result_t yellowOff();
}  // namespace Leds

}  // namespace LedsC
