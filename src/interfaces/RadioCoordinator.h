// RadioCoordinator: hooks at the start symbol and at every frame byte.
#pragma once

#include <cstdint>

#include "types/KES_Msg.h"

namespace RadioCoordinator {
using startSymbol_t = void();
using byte_t = void(KES_MsgPtr msg, uint8_t byteCount);
}  // namespace RadioCoordinator
