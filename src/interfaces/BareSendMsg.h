// BareSendMsg: send a filled buffer; sendDone hands it back.
#pragma once

#include "system/kes.h"
#include "types/KES_Msg.h"

namespace BareSendMsg {
using send_t = result_t(KES_MsgPtr msg);
using sendDone_t = result_t(KES_MsgPtr msg, result_t success);
}  // namespace BareSendMsg
