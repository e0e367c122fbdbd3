#include "CounterM.h"

#include <cstring>

#include "CounterMsg.h"
#include "system/sched.h"
#include "types/dbg.h"
#include "wiring.h"

namespace CounterM {

PerNode<State> state;

namespace {

// A task: posted by the timer's event, run by the node OS once the event
// has returned. The send is split-phase: SUCCESS means the message layer has
// taken the buffer, and Send::sendDone gives it back.
void sendCounter() {
  State& s = *state;
  if (s.pending) {
    dbg(DBG_USR1, "COUNTER: %u not sent, the last one is still on its way.\n", s.counter);
    return;
  }
  CounterMsg payload{s.counter, KES_LOCAL_ADDRESS};
  memcpy(s.msg.data, &payload, sizeof payload);
  if (call::Send::send(KES_BCAST_ADDR, sizeof payload, &s.msg) == SUCCESS) {
    s.pending = TRUE;
    dbg(DBG_USR1, "COUNTER: sent %u.\n", s.counter);
  }
}

}  // namespace

namespace StdControl {

// The message layer brings up the timers, the UART and the radio.
result_t init() { return call::CommControl::init(); }

result_t start() {
  call::CommControl::start();
  return call::Timer::start(TIMER_REPEAT, PERIOD);
}

result_t stop() {
  call::Timer::stop();
  return call::CommControl::stop();
}

}  // namespace StdControl

namespace Timer {

result_t fired() {
  State& s = *state;
  s.counter++;
  s.lit = !s.lit;
  s.lit ? call::Leds::redOn() : call::Leds::redOff();
  // The task queue is shared by all nodes and holds seven; a full queue
  // loses this count's broadcast, and the next expiry tries again.
  return KES_post(sendCounter) ? SUCCESS : FAIL;
}

}  // namespace Timer

namespace Send {

// Every send-done of this message type comes here; only our own buffer
// frees the next send.
result_t sendDone(KES_MsgPtr msg, result_t) {
  if (msg == &state->msg) state->pending = FALSE;
  return SUCCESS;
}

}  // namespace Send

}  // namespace CounterM
