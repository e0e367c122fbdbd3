#include "apps/collect/CollectM.h"

#include "apps/collect/wiring.h"
#include "interfaces/ADC.h"
#include "interfaces/Leds.h"
#include "interfaces/ReceiveMsg.h"
#include "interfaces/SendMsg.h"
#include "interfaces/StdControl.h"
#include "interfaces/Timer.h"
#include "platform/pc/sim_state.h"
#include "system/Counters.h"
#include "system/sched.h"
#include "types/dbg.h"

namespace CollectM {

PerNode<State> state;

namespace {

// The statistics file's columns. The sink credits a delivered reading, its
// hops and its latency to the node it came from.
Counters::Counter generated{"generated"};
Counters::Counter forwarded{"forwarded"};
Counters::Counter dropped{"dropped"};
Counters::Counter delivered{"delivered"};
Counters::Counter hops_mean{"hops_mean", Counters::Kind::mean};
Counters::Counter latency_mean_ms{"latency_mean_ms", Counters::Kind::mean};

bool is_sink() { return KES_LOCAL_ADDRESS == SINK; }

// The generation time of a reading: the one thing node code takes from the
// simulator rather than from its own hardware, in ms (4000 ticks, exactly)
// modulo 2^32, so that node 0 can tell each reading's latency.
uint32_t clock_ms() {
  return static_cast<uint32_t>(static_cast<uint64_t>(kes_state.kes_time) / TICKS_PER_MS);
}

uint16_t jittered(uint16_t period, uint16_t jitter) {
  return static_cast<uint16_t>(period + call::Random::rand() % (jitter + 1));
}

void post(void (*task)()) {
  // A full task ring loses the task; the next timer expiry posts it again.
  KES_post(task);
}

// The hop count mod 8 on the LEDs: red the lowest bit, then green, yellow.
void show_hops(State& s) {
  const uint8_t v = s.hops % 8;
  const uint8_t was = s.shown;
  if (v == was) return;
  s.shown = v;
  if ((v ^ was) & 1) (v & 1) ? call::Leds::redOn() : call::Leds::redOff();
  if ((v ^ was) & 2) (v & 2) ? call::Leds::greenOn() : call::Leds::greenOff();
  if ((v ^ was) & 4) (v & 4) ? call::Leds::yellowOn() : call::Leds::yellowOff();
}

// Takes the parent the table gives and our hop count from it.
void set_route(State& s, uint16_t parent) {
  const int i = parent == COLLECT_NO_PARENT ? -1 : LinkEstimator::find(s.neighbours, parent);
  const uint8_t hops =
      i < 0 ? COLLECT_NO_ROUTE : static_cast<uint8_t>(s.neighbours.entry[i].hops + 1);
  if (i < 0) parent = COLLECT_NO_PARENT;
  if (parent != s.parent || hops != s.hops) {
    if (parent != s.parent) s.retries = 0;
    s.parent = parent;
    s.hops = hops;
    if (parent == COLLECT_NO_PARENT)
      dbg(DBG_ROUTE, "COLLECT: No parent.\n");
    else
      dbg(DBG_ROUTE, "COLLECT: Parent %u, %u hops.\n", parent, hops);
  }
  show_hops(s);
}

// Whether the reading was accepted here before; if not, it is remembered.
bool seen_before(State& s, const CollectReading& r) {
  for (const Seen& e : s.seen)
    if (e.used && e.origin == r.origin && e.seqno == r.seqno) return true;
  s.seen[s.seenNext] = Seen{r.origin, r.seqno, 1};
  s.seenNext = static_cast<uint8_t>((s.seenNext + 1) % SEEN_SIZE);
  return false;
}

void enqueue(State& s, const CollectReading& r) {
  if (s.queueCount == QUEUE_SIZE) {
    s.dropped++;
    dropped.add();
    return;
  }
  s.queue[(s.queueHead + s.queueCount) % QUEUE_SIZE] = r;
  s.queueCount++;
  post(sendNext);
}

void dequeue(State& s) {
  s.queueHead = static_cast<uint8_t>((s.queueHead + 1) % QUEUE_SIZE);
  s.queueCount--;
  s.retries = 0;
}

}  // namespace

namespace StdControl {

result_t init() {
  State& s = *state;
  s.parent = COLLECT_NO_PARENT;
  s.hops = is_sink() ? 0 : COLLECT_NO_ROUTE;
  s.shown = 0;  // the LEDs' init turns all three off
  call::Leds::init();
  return call::CommControl::init();
}

// The first beacon comes at a random point of the first period, so that
// nodes booted together do not beacon together.
result_t start() {
  State& s = *state;
  const result_t r = call::CommControl::start();
  show_hops(s);
  s.beaconLeft = static_cast<uint16_t>(1 + call::Random::rand() % BEACON_PERIOD);
  s.sampleLeft = jittered(SAMPLE_PERIOD, SAMPLE_JITTER);
  call::TickTimer::start(TIMER_REPEAT, TICK_INTERVAL);
  return r;
}

result_t stop() {
  call::TickTimer::stop();
  call::RetryTimer::stop();
  return call::CommControl::stop();
}

}  // namespace StdControl

namespace TickTimer {

// A reading every sample period (node 0 takes none), a beacon every beacon
// period, each period drawn anew.
result_t fired() {
  State& s = *state;
  if (!is_sink() && --s.sampleLeft == 0) {
    s.sampleLeft = jittered(SAMPLE_PERIOD, SAMPLE_JITTER);
    call::ADC::getData(SAMPLE_PORT);  // one still pending skips this reading
  }
  if (--s.beaconLeft == 0) {
    s.beaconLeft = jittered(BEACON_PERIOD, BEACON_JITTER);
    s.beaconDue = TRUE;
    s.ageDue = TRUE;
    post(updateRoute);
    post(sendNext);
  }
  return SUCCESS;
}

}  // namespace TickTimer

namespace RetryTimer {

result_t fired() {
  state->retryWait = FALSE;
  post(sendNext);
  return SUCCESS;
}

}  // namespace RetryTimer

namespace ADC {

// The reading is made now: its generation time is this moment.
result_t dataReady(uint8_t port, uint16_t data) {
  if (port != SAMPLE_PORT) return SUCCESS;
  State& s = *state;
  CollectReading r{};
  r.origin = KES_LOCAL_ADDRESS;
  r.seqno = s.readingSeqno++;
  r.value = data;
  r.born = clock_ms();
  s.generated++;
  generated.add();
  seen_before(s, r);  // so that it is dropped should it come back round a loop
  enqueue(s, r);
  return SUCCESS;
}

}  // namespace ADC

// Takes the best parent after every beacon heard, and at every beacon of
// our own, when the neighbours age first.
void updateRoute() {
  State& s = *state;
  if (is_sink()) return;
  if (s.ageDue) LinkEstimator::age(s.neighbours, s.parent);
  s.ageDue = FALSE;
  set_route(s, LinkEstimator::choose(s.neighbours, KES_LOCAL_ADDRESS, s.parent));
  if (s.queueCount > 0) post(sendNext);
}

// One buffer, one message in flight: a beacon that is due goes first, then
// the oldest reading, to the parent; without a parent readings wait.
void sendNext() {
  State& s = *state;
  if (s.sending) return;
  if (s.beaconDue) {
    CollectBeacon b{};
    b.source = KES_LOCAL_ADDRESS;
    b.seqno = s.beaconSeqno;
    b.parent = s.parent;
    b.hops = s.hops;
    nmemcpy(s.msg.data, &b, sizeof b);
    s.msg.ack = 0;
    s.sending = TRUE;
    s.sendingBeacon = TRUE;
    if (call::SendBeacon::send(KES_BCAST_ADDR, sizeof b, &s.msg) == SUCCESS) return;
    s.sending = FALSE;  // the message layer is busy: tried again at the next post
    return;
  }
  if (s.queueCount == 0 || s.parent == COLLECT_NO_PARENT || s.retryWait) return;
  CollectReading r = s.queue[s.queueHead];
  r.hops++;
  r.sender = KES_LOCAL_ADDRESS;
  nmemcpy(s.msg.data, &r, sizeof r);
  s.msg.ack = 0;  // a send that fails below the radio leaves it as it is
  s.sending = TRUE;
  s.sendingBeacon = FALSE;
  if (call::SendReading::send(s.parent, sizeof r, &s.msg) == SUCCESS) return;
  s.sending = FALSE;
}

namespace SendBeacon {

result_t sendDone(KES_MsgPtr msg, result_t) {
  State& s = *state;
  if (msg != &s.msg || !s.sending || !s.sendingBeacon) return SUCCESS;
  s.sending = FALSE;
  s.beaconDue = FALSE;
  s.beaconSeqno++;
  sendNext();
  return SUCCESS;
}

}  // namespace SendBeacon

namespace SendReading {

// An acknowledged reading leaves the queue. One that is not is sent again,
// up to MAX_RETRIES times; then the parent counts as dead: it leaves the
// table, and the reading goes to the next parent, or waits for one.
result_t sendDone(KES_MsgPtr msg, result_t) {
  State& s = *state;
  if (msg != &s.msg || !s.sending || s.sendingBeacon) return SUCCESS;
  s.sending = FALSE;
  if (msg->ack) {
    if (s.queue[s.queueHead].origin != KES_LOCAL_ADDRESS) {
      s.forwarded++;
      forwarded.add();
    }
    dequeue(s);
  } else if (++s.retries > MAX_RETRIES) {
    dbg(DBG_ROUTE, "COLLECT: Parent %u is not answering.\n", s.parent);
    LinkEstimator::remove(s.neighbours, s.parent);
    set_route(s, LinkEstimator::choose(s.neighbours, KES_LOCAL_ADDRESS, COLLECT_NO_PARENT));
  } else {
    s.retryWait = TRUE;
    call::RetryTimer::start(TIMER_ONE_SHOT, 1 + call::Random::rand() % RETRY_BACKOFF);
  }
  sendNext();
  return SUCCESS;
}

}  // namespace SendReading

namespace ReceiveBeacon {

KES_MsgPtr receive(KES_MsgPtr m) {
  if (m->length != sizeof(CollectBeacon) || is_sink()) return m;
  CollectBeacon b;
  nmemcpy(&b, m->data, sizeof b);
  if (b.source == KES_LOCAL_ADDRESS) return m;
  State& s = *state;
  if (LinkEstimator::heard(s.neighbours, b, s.parent) >= 0) post(updateRoute);
  return m;
}

}  // namespace ReceiveBeacon

namespace ReceiveReading {

KES_MsgPtr receive(KES_MsgPtr m) {
  if (m->length != sizeof(CollectReading)) return m;
  CollectReading r;
  nmemcpy(&r, m->data, sizeof r);
  State& s = *state;
  if (seen_before(s, r)) return m;  // our acknowledgement was lost: it came again
  if (is_sink()) {
    s.delivered++;
    const uint32_t latency = clock_ms() - r.born;
    delivered.add_for(r.origin);
    hops_mean.sample_for(r.origin, r.hops);
    latency_mean_ms.sample_for(r.origin, latency);
    dbg(DBG_USR1, "COLLECT: Delivered reading %u from node %u: %u hops, latency %u.%03u s.\n",
        r.seqno, r.origin, r.hops, latency / 1000, latency % 1000);
    return m;
  }
  if (r.hops >= MAX_HOPS) {
    s.dropped++;
    dropped.add();
    return m;
  }
  enqueue(s, r);
  return m;
}

}  // namespace ReceiveReading

void finish() {
  const State& s = *state;
  dbg(DBG_USR1, "COLLECT: Counters: generated %u, forwarded %u, delivered %u, dropped %u.\n",
      s.generated, s.forwarded, s.delivered, s.dropped);
}

}  // namespace CollectM
