// ReceiveMsg: a filled buffer goes up; the handler returns the buffer the
// caller fills next.
#pragma once

#include "types/KES_Msg.h"

namespace ReceiveMsg {
using receive_t = KES_MsgPtr(KES_MsgPtr msg);
}  // namespace ReceiveMsg
