#include "ShowM.h"

#include <cstring>

#include "CounterMsg.h"
#include "system/sched.h"
#include "types/dbg.h"
#include "wiring.h"

namespace ShowM {

PerNode<State> state;

namespace {

void show() {
  const uint16_t value = state->heard;
  value & 1 ? call::Leds::redOn() : call::Leds::redOff();
  value & 2 ? call::Leds::greenOn() : call::Leds::greenOff();
  value & 4 ? call::Leds::yellowOn() : call::Leds::yellowOff();
}

}  // namespace

namespace StdControl {

result_t init() { return call::Leds::init(); }
result_t start() { return SUCCESS; }
result_t stop() { return SUCCESS; }

}  // namespace StdControl

namespace ReceiveCounter {

// The buffer is the radio's: read what is needed, hand it back at once, and
// leave the rest to a task.
KES_MsgPtr receive(KES_MsgPtr msg) {
  CounterMsg payload;
  if (msg->length < sizeof payload) return msg;  // not one of ours (the front end can inject any)
  memcpy(&payload, msg->data, sizeof payload);
  dbg(DBG_USR1, "SHOW: heard %u from %u.\n", payload.counter, payload.src);
  state->heard = payload.counter;
  if (!KES_post(show)) show();  // a full task queue: show it now rather than never
  return msg;
}

}  // namespace ReceiveCounter

}  // namespace ShowM
