#include "app/IntToRfmM.h"

#include <cstring>
#include <type_traits>

#include "app/RfmToIntM.h"
#include "app/VorlaneM.h"
#include "interfaces/Output.h"
#include "interfaces/SendMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "system/AMStandard.h"
#include "system/TimerM.h"

namespace IntToRfmM {

PerNode<State> state;

namespace call {
namespace SubControl {
static result_t init() { return AMStandard::Control::init(); }
static result_t start() { return AMStandard::Control::start(); }
static result_t stop() { return AMStandard::Control::stop(); }
}  // namespace SubControl
namespace Send {
static result_t send(uint16_t address, uint8_t length, KES_MsgPtr msg) {
  return AMStandard::SendMsg::send(AM_INTMSG, address, length, msg);
}
static_assert(std::is_same_v<decltype(send), ::SendMsg::send_t>);
}  // namespace Send
namespace ResendTimer {
static result_t start(int8_t type, uint32_t interval) {
  return TimerM::Timer::start(RESEND_TIMER_ID, type, interval);
}
static result_t stop() { return TimerM::Timer::stop(RESEND_TIMER_ID); }
}  // namespace ResendTimer
namespace Output {
// The users of this module's Output, in wiring order.
static result_t outputComplete(result_t success) {
  const result_t a = VorlaneM::Output::outputComplete(success);
  return rcombine(a, RfmToIntM::Output::outputComplete(success));
}
}  // namespace Output

static_assert(std::is_same_v<decltype(SubControl::init), ::StdControl::init_t>);
static_assert(std::is_same_v<decltype(SubControl::start), ::StdControl::start_t>);
static_assert(std::is_same_v<decltype(SubControl::stop), ::StdControl::stop_t>);
static_assert(std::is_same_v<decltype(ResendTimer::start), ::Timer::start_t>);
static_assert(std::is_same_v<decltype(ResendTimer::stop), ::Timer::stop_t>);
static_assert(std::is_same_v<decltype(Output::outputComplete), ::Output::outputComplete_t>);
}  // namespace call

namespace {

int next_slot(int i) { return (i + 1) % QUEUE_SLOTS; }
bool queue_empty(const State& s) { return s.start == s.end; }
bool queue_full(const State& s) { return next_slot(s.end) == s.start; }

}  // namespace

namespace StdControl {

static_assert(std::is_same_v<decltype(init), ::StdControl::init_t>);
static_assert(std::is_same_v<decltype(start), ::StdControl::start_t>);
static_assert(std::is_same_v<decltype(stop), ::StdControl::stop_t>);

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

static_assert(std::is_same_v<decltype(output), ::Output::output_t>);
static_assert(std::is_same_v<decltype(removeCmd), ::Output::removeCmd_t>);
static_assert(std::is_same_v<decltype(removeAll), ::Output::removeAll_t>);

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

static_assert(std::is_same_v<decltype(fired), ::Timer::fired_t>);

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

static_assert(std::is_same_v<decltype(sendDone), ::SendMsg::sendDone_t>);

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
