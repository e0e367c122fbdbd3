#include "platform/pc/uart/UARTNoCRCPacketM.h"

#include <type_traits>

#include "interfaces/BareSendMsg.h"
#include "interfaces/StdControl.h"
#include "platform/pc/uart/PCRadio.h"
#include "system/AMStandard.h"

namespace UARTNoCRCPacketM {

namespace call {
namespace Send {
static result_t sendDone(KES_MsgPtr msg, result_t success) {
  return AMStandard::UARTSend::sendDone(msg, success);
}
}  // namespace Send
}  // namespace call

namespace Control {
static_assert(std::is_same_v<decltype(init), ::StdControl::init_t>);
static_assert(std::is_same_v<decltype(start), ::StdControl::start_t>);
static_assert(std::is_same_v<decltype(stop), ::StdControl::stop_t>);
result_t init() { return SUCCESS; }
result_t start() { return SUCCESS; }
result_t stop() { return SUCCESS; }
}  // namespace Control

namespace Send {
static_assert(std::is_same_v<decltype(send), ::BareSendMsg::send_t>);
static_assert(std::is_same_v<decltype(sendDone), ::BareSendMsg::sendDone_t>);

// A serial line carries no radio CRC: the message is marked as correct.
result_t send(KES_MsgPtr msg) {
  msg->crc = 1;
  KESH_uart_send(msg);
  return SUCCESS;
}

result_t sendDone(KES_MsgPtr msg, result_t success) { return call::Send::sendDone(msg, success); }
}  // namespace Send

}  // namespace UARTNoCRCPacketM
