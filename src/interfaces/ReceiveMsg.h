// ReceiveMsg: a filled buffer goes up; the handler returns the buffer the
// caller fills next.
#pragma once

#include <cstdint>

#include "types/KES_Msg.h"

namespace ReceiveMsg {
using receive_t = KES_MsgPtr(KES_MsgPtr msg);
}  // namespace ReceiveMsg

// The provider's side, one handler per active-message type.
namespace ReceiveMsg::provider {
using receive_t = KES_MsgPtr(uint8_t id, KES_MsgPtr msg);
}  // namespace ReceiveMsg::provider
