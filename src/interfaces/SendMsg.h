// SendMsg: send a buffer as an active message of one type. Each user sees
// only its own type, fixed by the wiring.
#pragma once

#include <cstdint>

#include "system/kes.h"
#include "types/KES_Msg.h"

namespace SendMsg {
using send_t = result_t(uint16_t address, uint8_t length, KES_MsgPtr msg);
using sendDone_t = result_t(KES_MsgPtr msg, result_t success);
}  // namespace SendMsg

// The provider's side: one provider serves every type, and every operation
// names its type first.
namespace SendMsg::provider {
using send_t = result_t(uint8_t id, uint16_t address, uint8_t length, KES_MsgPtr msg);
using sendDone_t = result_t(uint8_t id, KES_MsgPtr msg, result_t success);
}  // namespace SendMsg::provider
