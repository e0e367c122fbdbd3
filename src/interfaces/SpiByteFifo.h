// SpiByteFifo: the byte stream between the packet radio and the bit-level
// radio. dataReady is signalled at every byte boundary with the byte just
// completed (and once with 0 by the first send).
#pragma once

#include <cstdint>

#include "system/kes.h"

namespace SpiByteFifo {
using send_t = result_t(uint8_t data);
using idle_t = result_t();
using txMode_t = result_t();
using rxMode_t = result_t();
using phaseShift_t = result_t();
using startReadBytes_t = result_t(uint16_t timing);
using dataReady_t = result_t(uint8_t data);
}  // namespace SpiByteFifo
