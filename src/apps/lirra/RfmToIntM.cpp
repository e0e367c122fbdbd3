#include "apps/lirra/RfmToIntM.h"

#include <cstring>

#include "apps/lirra/IntMsg.h"
#include "apps/lirra/wiring.h"
#include "interfaces/Output.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "system/Counters.h"
#include "types/dbg.h"

namespace RfmToIntM {

PerNode<State> state;

namespace {

// Responses from distinct origins passed on, over every session, and when
// the last new one came.
Counters::Counter responders{"responders"};
Counters::Counter last_new_responder{"last_new_responder_s", Counters::Kind::time};

void clear_session(State& s) {
  s.counter = 0;
  memset(s.received, 0, sizeof s.received);
}

}  // namespace

namespace StdControl {

result_t init() {
  State& s = *state;
  s.lastSeq = 0;
  clear_session(s);
  return call::CommControl::init();
}

result_t start() {
  if (KES_LOCAL_ADDRESS == 0) call::Timer::start(TIMER_ONE_SHOT, SESSION_DELAY);
  return call::CommControl::start();
}

result_t stop() {
  if (KES_LOCAL_ADDRESS == 0) call::Timer::stop();
  return call::CommControl::stop();
}

}  // namespace StdControl

namespace Timer {

// Runs on node 0 only: a new session.
result_t fired() {
  State& s = *state;
  s.lastSeq = static_cast<uint16_t>(s.lastSeq + SESSION_STEP);
  clear_session(s);
  call::Output::removeAll();
  dbg(DBG_TEMP, "A new session started. The sequence # is %i\n", s.lastSeq);
  return call::Output::output(s.lastSeq, KES_BCAST_ADDR, TRUE, s.counter);
}

}  // namespace Timer

namespace ReceiveIntMsg {

KES_MsgPtr receive(KES_MsgPtr m) {
  State& s = *state;
  IntMsg msg;
  memcpy(&msg, m->data, sizeof msg);
  const uint16_t v = msg.val;
  const uint16_t src = msg.src;
  if (v <= s.lastSeq) return m;
  const int d = static_cast<int>(v) - static_cast<int>(s.lastSeq);
  if (d % 2 == 0) {
    // A newer session: join it through the node it came from. The marks of
    // the old session stay; only node 0's session start clears them.
    call::Output::removeAll();
    s.lastSeq = v;
    s.counter = 0;
    s.requester = src;
    call::Output::output(v, KES_BCAST_ADDR, TRUE, s.counter);
    call::Output::output(static_cast<uint16_t>(v + 2 * KES_LOCAL_ADDRESS + 1), s.requester, FALSE,
                         s.counter);
    return m;
  }
  if (src == s.requester) {
    call::Output::removeCmd(v);  // the requester acknowledges v
    return m;
  }
  call::Output::output(v, src, TRUE, s.counter);
  // An origin beyond the table (only a stray number can name one) is
  // acknowledged above but neither counted nor passed on.
  const int origin = (d - 1) / 2;
  if (origin < KESNODES && s.received[origin] == 0) {
    s.counter++;
    s.received[origin] = 1;
    responders.add();
    last_new_responder.mark();
    dbg(DBG_TEMP, "Response from %i, relay for %i\n", src, origin);
    dbg(DBG_TEMP, "Counter: Value is %i\n", s.counter);
    call::Output::output(v, s.requester, FALSE, s.counter);
  }
  return m;
}

}  // namespace ReceiveIntMsg

namespace Output {
result_t outputComplete(result_t) { return SUCCESS; }
}  // namespace Output

}  // namespace RfmToIntM
