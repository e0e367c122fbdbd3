#include "system/AMStandard.h"

#include "interfaces/BareSendMsg.h"
#include "interfaces/PowerManagement.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/SendMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "system/sched.h"
#include "types/dbg.h"
#include "wiring.h"

namespace AMStandard {

PerNode<State> state;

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
KES_MsgPtr receive(KES_MsgPtr msg) { return received(msg); }
}  // namespace RadioReceive

namespace UARTReceive {
// A serial packet carries no group of its own.
KES_MsgPtr receive(KES_MsgPtr msg) {
  msg->group = KES_AM_GROUP;
  return received(msg);
}
}  // namespace UARTReceive

namespace RadioSend {
result_t sendDone(KES_MsgPtr msg, result_t success) { return reportSendDone(msg, success); }
}  // namespace RadioSend

namespace UARTSend {
result_t sendDone(KES_MsgPtr msg, result_t success) { return reportSendDone(msg, success); }
}  // namespace UARTSend

namespace ActivityTimer {
result_t fired() {
  state->counter = 0;
  return SUCCESS;
}
}  // namespace ActivityTimer

}  // namespace AMStandard
