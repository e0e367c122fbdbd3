#include "apps/lirra/IntToRfmM.h"

#include <cstring>

#include "apps/lirra/wiring.h"
#include "interfaces/Output.h"
#include "interfaces/SendMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"

namespace IntToRfmM {

PerNode<State> state;

namespace {

int next_slot(int i) { return (i + 1) % QUEUE_SLOTS; }
bool queue_empty(const State& s) { return s.start == s.end; }
bool queue_full(const State& s) { return next_slot(s.end) == s.start; }

}  // namespace

namespace StdControl {

result_t init() {
  State& s = *state;
  s.pending = FALSE;
  s.MaxReTrans = MAX_RETRANS;
  s.start = 0;
  s.end = 0;
  return call::SubControl::init();
}

// Node n transmits at most once every 30 + 5n ticks.
result_t start() {
  call::ResendTimer::start(TIMER_REPEAT, 5u * KES_LOCAL_ADDRESS + 30u);
  return call::SubControl::start();
}

// Queued values stay; a later start resets the node anyway.
result_t stop() {
  call::ResendTimer::stop();
  return call::SubControl::stop();
}

}  // namespace StdControl

namespace Output {

result_t output(uint16_t seq, uint16_t dest, bool onetime, int) {
  State& s = *state;
  if (dest == KES_LOCAL_ADDRESS) return SUCCESS;  // a node never sends to itself
  if (queue_full(s)) return FAIL;
  atomic_t a = atomic_start();
  uint16_t* entry = s.buffer[s.end];
  entry[ENTRY_VALUE] = seq;
  entry[ENTRY_DEST] = dest;
  entry[ENTRY_COUNT] = onetime ? 1 : static_cast<uint16_t>(s.MaxReTrans);
  s.end = next_slot(s.end);
  atomic_end(a);
  return SUCCESS;
}

// Every slot, inside the queue or not; a withdrawn entry leaves the queue
// when it reaches the head.
void removeCmd(uint16_t val) {
  State& s = *state;
  atomic_t a = atomic_start();
  for (auto& entry : s.buffer)
    if (entry[ENTRY_VALUE] == val) entry[ENTRY_COUNT] = 0;
  atomic_end(a);
}

void removeAll() {
  State& s = *state;
  if (!s.pending) {
    s.start = s.end;
    return;
  }
  // The head is on its way down and its send-done will take it off the
  // queue. It stays as the only entry, withdrawn, so that the send-done
  // removes it and not a value queued after this call.
  s.buffer[s.start][ENTRY_COUNT] = 0;
  s.end = next_slot(s.start);
}

}  // namespace Output

namespace ResendTimer {

result_t fired() {
  State& s = *state;
  if (queue_empty(s)) return FAIL;
  if (s.pending) return FAIL;
  s.pending = TRUE;
  const uint16_t* head = s.buffer[s.start];
  if (head[ENTRY_COUNT] != 0) {
    IntMsg payload;
    payload.val = head[ENTRY_VALUE];
    atomic_t a = atomic_start();
    payload.src = KES_LOCAL_ADDRESS;
    atomic_end(a);
    memcpy(s.data.data, &payload, sizeof payload);
    if (call::Send::send(head[ENTRY_DEST], sizeof(IntMsg), &s.data) == SUCCESS) return SUCCESS;
    s.pending = FALSE;  // the same head is tried at the next expiry
    return FAIL;
  }
  // A withdrawn head costs this expiry without a transmission.
  s.start = next_slot(s.start);
  s.pending = FALSE;
  return FAIL;
}

}  // namespace ResendTimer

namespace Send {

// Whether the lower layers report success plays no part: a transmission
// counts as one either way.
result_t sendDone(KES_MsgPtr msg, result_t success) {
  State& s = *state;
  if (!s.pending || msg != &s.data) return SUCCESS;
  atomic_t a = atomic_start();
  if (!queue_empty(s)) {
    const uint16_t* head = s.buffer[s.start];
    if (head[ENTRY_COUNT] > 1) {
      uint16_t* back = s.buffer[s.end];
      back[ENTRY_VALUE] = head[ENTRY_VALUE];
      back[ENTRY_DEST] = head[ENTRY_DEST];
      back[ENTRY_COUNT] = static_cast<uint16_t>(head[ENTRY_COUNT] - 1);
      s.end = next_slot(s.end);
    }
    s.start = next_slot(s.start);
  }
  atomic_end(a);
  s.pending = FALSE;
  call::Output::outputComplete(success);
  return SUCCESS;
}

}  // namespace Send

}  // namespace IntToRfmM
