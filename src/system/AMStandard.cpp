#include "system/AMStandard.h"

#include <type_traits>

#include "app/IntToRfmM.h"
#include "app/RfmToIntM.h"
#include "interfaces/BareSendMsg.h"
#include "interfaces/PowerManagement.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/SendMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "platform/pc/hardware/HPLPowerManagementM.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/uart/UARTNoCRCPacketM.h"
#include "system/TimerM.h"
#include "system/sched.h"
#include "types/dbg.h"

namespace AMStandard {

PerNode<State> state;

namespace call {
namespace TimerControl {
static result_t init() { return TimerM::StdControl::init(); }
static result_t start() { return TimerM::StdControl::start(); }
}  // namespace TimerControl
namespace UARTControl {
static result_t init() { return UARTNoCRCPacketM::Control::init(); }
static result_t start() { return UARTNoCRCPacketM::Control::start(); }
static result_t stop() { return UARTNoCRCPacketM::Control::stop(); }
}  // namespace UARTControl
namespace RadioControl {
static result_t init() { return DorsaHighSpeedRadioM::Control::init(); }
static result_t start() { return DorsaHighSpeedRadioM::Control::start(); }
static result_t stop() { return DorsaHighSpeedRadioM::Control::stop(); }
}  // namespace RadioControl
namespace ActivityTimer {
static result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(ACTIVITY_TIMER_ID, type, interval);
}
static result_t stop() { return TimerM::Timer::stop(ACTIVITY_TIMER_ID); }
}  // namespace ActivityTimer
namespace UARTSend {
static result_t send(KES_MsgPtr msg) { return UARTNoCRCPacketM::Send::send(msg); }
}  // namespace UARTSend
namespace RadioSend {
static result_t send(KES_MsgPtr msg) { return DorsaHighSpeedRadioM::Send::send(msg); }
}  // namespace RadioSend
namespace PowerManagement {
static uint8_t adjustPower() { return HPLPowerManagementM::PowerManagement::adjustPower(); }
}  // namespace PowerManagement
// Each type reaches the one user the wiring gives it; the rest reach the
// default handlers.
namespace SendMsg {
static result_t sendDone(uint8_t id, KES_MsgPtr msg, result_t success) {
  switch (id) {
    case AM_INTMSG:
      return IntToRfmM::Send::sendDone(msg, success);
    default:
      return AMStandard::SendMsg::default_sendDone(id, msg, success);
  }
}
}  // namespace SendMsg
namespace ReceiveMsg {
static KES_MsgPtr receive(uint8_t id, KES_MsgPtr msg) {
  switch (id) {
    case AM_INTMSG:
      return RfmToIntM::ReceiveIntMsg::receive(msg);
    default:
      return AMStandard::ReceiveMsg::default_receive(id, msg);
  }
}
}  // namespace ReceiveMsg
static result_t sendDone() { return AMStandard::default_sendDone(); }

static_assert(std::is_same_v<decltype(TimerControl::init), ::StdControl::init_t>);
static_assert(std::is_same_v<decltype(TimerControl::start), ::StdControl::start_t>);
static_assert(std::is_same_v<decltype(UARTControl::init), ::StdControl::init_t>);
static_assert(std::is_same_v<decltype(UARTControl::start), ::StdControl::start_t>);
static_assert(std::is_same_v<decltype(UARTControl::stop), ::StdControl::stop_t>);
static_assert(std::is_same_v<decltype(RadioControl::init), ::StdControl::init_t>);
static_assert(std::is_same_v<decltype(RadioControl::start), ::StdControl::start_t>);
static_assert(std::is_same_v<decltype(RadioControl::stop), ::StdControl::stop_t>);
static_assert(std::is_same_v<decltype(ActivityTimer::start), ::Timer::start_t>);
static_assert(std::is_same_v<decltype(ActivityTimer::stop), ::Timer::stop_t>);
static_assert(std::is_same_v<decltype(UARTSend::send), ::BareSendMsg::send_t>);
static_assert(std::is_same_v<decltype(RadioSend::send), ::BareSendMsg::send_t>);
static_assert(
    std::is_same_v<decltype(PowerManagement::adjustPower), ::PowerManagement::adjustPower_t>);
static_assert(std::is_same_v<decltype(SendMsg::sendDone), ::SendMsg::provider::sendDone_t>);
static_assert(std::is_same_v<decltype(ReceiveMsg::receive), ::ReceiveMsg::provider::receive_t>);
}  // namespace call

namespace {

// The whole record as one tab-indented line of hex bytes under the line the
// caller has just printed.
void dbgPacket(const KES_Msg* msg) {
  if (!dbg_active(DBG_AM)) return;
  const auto* bytes = reinterpret_cast<const uint8_t*>(msg);
  for (size_t i = 0; i < sizeof(KES_Msg); i++) dbg_clear(DBG_AM, "%02hhx ", bytes[i]);
  dbg_clear(DBG_AM, "\n");
}

result_t reportSendDone(KES_MsgPtr msg, result_t success) {
  // Idle first, so that the user may send again from its send-done handler.
  state->state = FALSE;
  call::SendMsg::sendDone(msg->type, msg, success);
  call::sendDone();
  return SUCCESS;
}

KES_MsgPtr received(KES_MsgPtr packet) {
  const uint16_t addr = KES_LOCAL_ADDRESS;
  State& s = *state;
  s.counter++;
  dbg(DBG_AM, "AM_address = %hx, %hhx; counter:%i\n", packet->addr, packet->type, s.counter);
  if (packet->crc != 1 || packet->group != KES_AM_GROUP ||
      (packet->addr != KES_BCAST_ADDR && packet->addr != addr))
    return packet;
  dbg(DBG_AM, "Received message:\n\t");
  dbgPacket(packet);
  dbg(DBG_AM, "AM_type = %d\n", packet->type);
  KES_MsgPtr r = call::ReceiveMsg::receive(packet->type, packet);
  return r != nullptr ? r : packet;
}

}  // namespace

namespace Control {

static_assert(std::is_same_v<decltype(init), ::StdControl::init_t>);
static_assert(std::is_same_v<decltype(start), ::StdControl::start_t>);
static_assert(std::is_same_v<decltype(stop), ::StdControl::stop_t>);

result_t init() {
  call::TimerControl::init();
  const result_t a = call::UARTControl::init();
  const result_t b = call::RadioControl::init();
  state->state = FALSE;
  state->counter = 0;
  dbg(DBG_BOOT, "AM Module initialized\n");
  return rcombine(a, b);
}

result_t start() {
  const result_t a = call::TimerControl::start();
  const result_t b = call::UARTControl::start();
  const result_t c = call::RadioControl::start();
  const result_t d = call::ActivityTimer::start(TIMER_REPEAT, ACTIVITY_PERIOD);
  state->state = FALSE;
  call::PowerManagement::adjustPower();
  return rcombine4(a, b, c, d);
}

// The timer service keeps running, and a send under way stays under way.
result_t stop() {
  const result_t a = call::UARTControl::stop();
  const result_t b = call::RadioControl::stop();
  const result_t c = call::ActivityTimer::stop();
  call::PowerManagement::adjustPower();
  return rcombine3(a, b, c);
}

}  // namespace Control

namespace SendMsg {

static_assert(std::is_same_v<decltype(send), ::SendMsg::provider::send_t>);
static_assert(std::is_same_v<decltype(default_sendDone), ::SendMsg::provider::sendDone_t>);

result_t send(uint8_t id, uint16_t address, uint8_t length, KES_MsgPtr msg) {
  State& s = *state;
  if (s.state) return FAIL;
  s.state = TRUE;
  if (length > DATA_LENGTH) {
    dbg(DBG_AM, "AM: Send length too long: %i. Fail.\n", length);
    s.state = FALSE;
    return FAIL;
  }
  if (!KES_post(sendTask)) {
    dbg(DBG_AM, "AM: post sendTask failed.\n");
    s.state = FALSE;
    return FAIL;
  }
  // The task cannot run before this call returns, so the header is filled in
  // time.
  s.buffer = msg;
  msg->length = length;
  msg->addr = address;
  msg->type = id;
  msg->group = KES_AM_GROUP;
  dbg(DBG_AM, "Sending message: %hx, %hhx\n\t", address, id);
  dbgPacket(msg);
  return SUCCESS;
}

result_t default_sendDone(uint8_t, KES_MsgPtr, result_t) { return SUCCESS; }

}  // namespace SendMsg

namespace ReceiveMsg {
static_assert(std::is_same_v<decltype(default_receive), ::ReceiveMsg::provider::receive_t>);
KES_MsgPtr default_receive(uint8_t, KES_MsgPtr msg) { return msg; }
}  // namespace ReceiveMsg

result_t default_sendDone() { return SUCCESS; }

void sendTask() {
  KES_MsgPtr buf = state->buffer;
  const result_t r =
      buf->addr == KES_UART_ADDR ? call::UARTSend::send(buf) : call::RadioSend::send(buf);
  if (r == FAIL) reportSendDone(buf, FAIL);
}

namespace RadioReceive {
static_assert(std::is_same_v<decltype(receive), ::ReceiveMsg::receive_t>);
KES_MsgPtr receive(KES_MsgPtr msg) { return received(msg); }
}  // namespace RadioReceive

namespace UARTReceive {
static_assert(std::is_same_v<decltype(receive), ::ReceiveMsg::receive_t>);
// A serial packet carries no group of its own.
KES_MsgPtr receive(KES_MsgPtr msg) {
  msg->group = KES_AM_GROUP;
  return received(msg);
}
}  // namespace UARTReceive

namespace RadioSend {
static_assert(std::is_same_v<decltype(sendDone), ::BareSendMsg::sendDone_t>);
result_t sendDone(KES_MsgPtr msg, result_t success) { return reportSendDone(msg, success); }
}  // namespace RadioSend

namespace UARTSend {
static_assert(std::is_same_v<decltype(sendDone), ::BareSendMsg::sendDone_t>);
result_t sendDone(KES_MsgPtr msg, result_t success) { return reportSendDone(msg, success); }
}  // namespace UARTSend

namespace ActivityTimer {
static_assert(std::is_same_v<decltype(fired), ::Timer::fired_t>);
result_t fired() {
  state->counter = 0;
  return SUCCESS;
}
}  // namespace ActivityTimer

}  // namespace AMStandard
