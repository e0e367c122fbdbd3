// StdControl: initialise, start and stop a component.
#pragma once

#include "system/kes.h"

namespace StdControl {
using init_t = result_t();
using start_t = result_t();
using stop_t = result_t();
}  // namespace StdControl
