#include "platform/pc/uart/UARTNoCRCPacketM.h"

#include "interfaces/BareSendMsg.h"
#include "interfaces/StdControl.h"
#include "platform/pc/uart/PCRadio.h"
#include "wiring.h"

namespace UARTNoCRCPacketM {

namespace Control {

result_t init() { return SUCCESS; }
result_t start() { return SUCCESS; }
result_t stop() { return SUCCESS; }
}  // namespace Control

namespace Send {

// A serial line carries no radio CRC: the message is marked as correct.
result_t send(KES_MsgPtr msg) {
  msg->crc = 1;
  KESH_uart_send(msg);
  return SUCCESS;
}

result_t sendDone(KES_MsgPtr msg, result_t success) { return call::Send::sendDone(msg, success); }
}  // namespace Send

}  // namespace UARTNoCRCPacketM
