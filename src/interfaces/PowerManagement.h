// PowerManagement: lets the node pick a sleep mode; returns the mode chosen.
#pragma once

#include <cstdint>

namespace PowerManagement {
using adjustPower_t = uint8_t();
}  // namespace PowerManagement
