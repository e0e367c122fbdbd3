// Clock: the node's compare-interrupt clock. fire is signalled on every
// interrupt; setInterval takes effect from the moment of the call.
#pragma once

#include <cstdint>

#include "system/kes.h"

namespace Clock {
using setRate_t = result_t(char interval, char scale);
using setInterval_t = void(uint8_t value);
using fire_t = result_t();
}  // namespace Clock
