// Leds: the node's red, green and yellow LEDs. Every command returns SUCCESS.
#pragma once

#include "system/kes.h"

namespace Leds {
using init_t = result_t();
using redOn_t = result_t();
using redOff_t = result_t();
using greenOn_t = result_t();
using greenOff_t = result_t();
using yellowOn_t = result_t();
using yellowOff_t = result_t();
}  // namespace Leds
