// AMStandard: the active-message layer. Only its radio-side entry points
// exist so far: the packet radio hands it received packets and completed
// sends through these two functions.
#pragma once

#include "system/kes.h"
#include "types/KES_Msg.h"

namespace AMStandard {
namespace RadioReceive {
// Takes a received packet; returns the buffer the radio fills next.
KES_MsgPtr receive(KES_MsgPtr msg);
}  // namespace RadioReceive
namespace RadioSend {
// A radio send has finished; the buffer is back with its owner.
result_t sendDone(KES_MsgPtr msg, result_t success);
}  // namespace RadioSend
}  // namespace AMStandard
