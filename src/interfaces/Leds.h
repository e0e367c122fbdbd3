// Leds: the node's red, green and yellow LEDs. Every command returns SUCCESS.
#pragma once

#include "system/kes.h"

namespace Leds {
using command_t = result_t();  // init, redOn, redOff, greenOn, greenOff, yellowOn, yellowOff
}  // namespace Leds
