// ADC: a split-phase conversion of one port's analog value. getData starts
// a conversion and returns FAIL while the node already has one pending;
// dataReady brings its result.
#pragma once

#include <cstdint>

#include "system/kes.h"

namespace ADC {
using getData_t = result_t(uint8_t port);
using dataReady_t = result_t(uint8_t port, uint16_t data);
}  // namespace ADC
