// Random: a node's own pseudo-random sequence.
#pragma once

#include <cstdint>

#include "system/kes.h"

namespace Random {
using init_t = result_t();
using rand_t = uint16_t();
}  // namespace Random
