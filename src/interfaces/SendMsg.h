// SendMsg: send a buffer as an active message of one type. The provider serves
// every type through one command and one event, the type coming first; each
// user sees only its own type.
#pragma once

#include <cstdint>

#include "system/kes.h"
#include "types/KES_Msg.h"

namespace SendMsg {
using send_t = result_t(uint8_t id, uint16_t address, uint8_t length, KES_MsgPtr msg);
// The user's view of send: its type is fixed by the wiring.
using user_send_t = result_t(uint16_t address, uint8_t length, KES_MsgPtr msg);
using sendDone_t = result_t(KES_MsgPtr msg, result_t success);
}  // namespace SendMsg
