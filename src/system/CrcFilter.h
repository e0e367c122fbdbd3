// CrcFilter: passes up the received packets whose CRC check succeeded and
// hands the others straight back to the radio.
#pragma once

#include "types/KES_Msg.h"

namespace CrcFilter {
namespace LowerReceive {
KES_MsgPtr receive(KES_MsgPtr msg);
}  // namespace LowerReceive
}  // namespace CrcFilter
