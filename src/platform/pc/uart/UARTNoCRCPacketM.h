// UARTNoCRCPacketM: the node's packet interface to its serial port. It keeps
// no state; every send succeeds and completes through the UART write event.
#pragma once

#include "system/kes.h"
#include "types/KES_Msg.h"

namespace UARTNoCRCPacketM {
namespace Control {
result_t init();
result_t start();
result_t stop();
}  // namespace Control
namespace Send {
result_t send(KES_MsgPtr msg);
// Signalled to the active-message layer when the transfer is complete.
result_t sendDone(KES_MsgPtr msg, result_t success);
}  // namespace Send
}  // namespace UARTNoCRCPacketM
