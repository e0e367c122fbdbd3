#include "platform/pc/radio/ChannelMonC.h"

#include <cstdlib>
#include <vector>

#include "platform/pc/hardware/hpl.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/radio_trace.h"
#include "platform/pc/radio/spi_bit_clock.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"
#include "wiring.h"

namespace {
constexpr uint16_t kPreambleMask = 0x777;
constexpr uint16_t kPreamblePattern = 0x707;
constexpr uint16_t kStartPattern = 0x135;  // groups 1 0 0 1 1 0 1 0 1, oldest first
constexpr uint8_t kSearchBudget = 30;
constexpr uint16_t kIdleWindow = 0xFFF;  // the 12 newest samples
}  // namespace

// Where the mode allows it, a listener that samples a silent channel of the simple model, with
// no send waiting and 12 silent samples behind it, learns nothing from its
// next samples but 0s until some node sends a 1, and those 0s only shift its
// register. Such a node's sample event sleeps outside the queue instead of
// coming due every 200 ticks; when the first 1 goes on the air (or the node
// itself is about to change its monitor) the event wakes: the samples due
// before that moment are counted as taken, each shifting in a 0, and the
// event goes back into the queue at its next sample on its own phase. A
// sample due at the very tick of the wake-up is taken after the event that
// woke it, one of the orders -fast allows for events of one tick. Only when
// no per-sample line can print (radio and queue categories off).
namespace {

bool listeners_may_sleep = false;
// -fast, one cell: sample events re-arm in step, and a due group of them is
// stepped (step_samples).
bool samples_in_step = false;

NodeTable<event_t*> sleeping{};  // a node's sleeping sample event, or null
// Nodes put to sleep since the last wake-up of all, each once, in the order
// they first fell asleep; a node woken on its own keeps its place, so the
// list never holds more than the node count.
std::vector<int> sleepers;
NodeTable<bool> listed{};  // the node is on sleepers

bool may_sleep(const ChannelMonC::State& s) {
  return listeners_may_sleep && !dbg_active(DBG_RADIO | DBG_QUEUE) &&
         s.CM_state == ChannelMonC::IDLE_STATE && s.CM_waiting == -1 &&
         (s.CM_search[0] & kIdleWindow) == 0 && simple_channel_silent();
}

void wake(int node) {
  event_t* fevent = sleeping[node];
  if (fevent == nullptr) return;
  sleeping[node] = nullptr;
  const int64_t interval = static_cast<channel_mon_data_t*>(fevent->data)->interval;
  const int64_t now = kes_state.kes_time;
  if (fevent->time < now) {
    const int64_t taken = (now - fevent->time + interval - 1) / interval;
    uint16_t& reg = ChannelMonC::state.of(node).CM_search[0];
    reg = taken >= 16 ? 0 : static_cast<uint16_t>(reg << taken);
    fevent->time += taken * interval;
  }
  queue_insert_event(&kes_state.queue, fevent);
}

void wake_all() {
  for (int node : sleepers) {
    listed[node] = false;
    wake(node);
  }
  sleepers.clear();
}

// The sample of the handled event, taken knowing it reads 0, and its next
// one left asleep.
void fall_asleep(int node, event_t* fevent) {
  ChannelMonC::State& s = ChannelMonC::state.of(node);
  s.CM_search[0] = static_cast<uint16_t>(s.CM_search[0] << 1);
  sleeping[node] = fevent;
  if (!listed[node]) {
    listed[node] = true;
    sleepers.push_back(node);
  }
}

// A dropped sample event of a node that is off is no longer the node's.
void forget_channel_mon(event_t* fevent) {
  event_t*& slot = ChannelMonC::state.of(fevent->mote).channelMonEvents;
  if (slot == fevent) slot = nullptr;
}

}  // namespace

void channel_mon_let_listeners_sleep(bool may_sleep) {
  listeners_may_sleep = may_sleep;
  simple_model_on_first_one(may_sleep ? wake_all : nullptr);
}

namespace {

// The next members of a due group of sample events in step, from the first,
// as long as their sample only moves a register, take it here as the
// handler would (the sample of the one cell shifted in, the backoff counted
// down, the start symbol's search moved on): no preamble found, no start
// symbol found or given up, no backoff ending, no node about to fall asleep;
// each re-armed for its next sample; returns how many. A node's live sample event is the one in its state
// (replaced and cancelled events are no longer there). Samples change
// nothing on the air, so the bit is read once. Lines that print per sample
// need the handler, so does the queue's line per event.
int step_samples(int64_t, const int32_t* nodes, event_t* const* members, int count, bool) {
  namespace CM = ChannelMonC;
  if (dbg_active(DBG_RADIO | DBG_QUEUE)) return 0;
  const auto bit = static_cast<uint16_t>(simple_heard());
  const bool may_fall_asleep = listeners_may_sleep && simple_channel_silent();
  for (int i = 0; i < count; i++) {
    CM::State& s = CM::state.of(nodes[i]);
    if (s.channelMonEvents != members[i]) return i;
    if (s.CM_state == CM::IDLE_STATE) {
      if (may_fall_asleep && s.CM_waiting == -1 && (s.CM_search[0] & kIdleWindow) == 0) return i;
      const auto reg = static_cast<uint16_t>((s.CM_search[0] << 1) | bit);
      if ((reg & kPreambleMask) == kPreamblePattern || s.CM_waiting == 2) return i;
      s.CM_search[0] = reg;
      if (s.CM_waiting != -1) s.CM_waiting--;
    } else if (s.CM_state == CM::START_SYMBOL_SEARCH) {
      if (s.CM_startSymBits == 1) return i;
      uint16_t& reg = s.CM_search[s.CM_lastBit];
      const auto next = static_cast<uint16_t>(((reg << 1) & 0x1FF) | bit);
      if (next == kStartPattern) return i;
      s.CM_startSymBits--;
      reg = next;
      s.CM_lastBit ^= 1;
    } else {
      return i;
    }
    members[i]->time += CM::SAMPLE_RATE;
  }
  return count;
}

}  // namespace

void channel_mon_step_in_groups(bool alike) {
  samples_in_step = alike;
  if (alike)
    queue_step_groups(&kes_state.queue, ChannelMonC::event_channel_mon_handle, step_samples,
                      ChannelMonC::SAMPLE_RATE);
}

void channel_mon_wake(int node) { wake(node); }

void channel_mon_power_off(int node) {
  wake(node);
  event_cancel<channel_mon_data_t>(ChannelMonC::state.of(node).channelMonEvents);
}

void channel_mon_forget_sleepers() {
  sleeping.fill(nullptr);
  listed.fill(false);
  sleepers.clear();
}

size_t channel_mon_sleepers_listed() { return sleepers.size(); }

void event_channel_mon_create(event_t* fevent, int mote, long long ftime, int interval) {
  event_create_node_event<channel_mon_data_t>(
      fevent, "malloc Channel Mon event data.\n", mote, ftime, interval,
      ChannelMonC::event_channel_mon_handle, forget_channel_mon);
}

void event_channel_mon_invalidate(event_t* fevent) { event_invalidate<channel_mon_data_t>(fevent); }

void SIG_OUTPUT_COMPARE2B_signal() {
  namespace CM = ChannelMonC;
  const uint8_t bit = KESH_rfm_rx_bit();
  CM::State& s = *CM::state;
  if (s.CM_state == CM::IDLE_STATE) {
    s.CM_search[0] = static_cast<uint16_t>((s.CM_search[0] << 1) | (bit & 1));
    if (s.CM_waiting != -1) {
      s.CM_waiting--;
      if (s.CM_waiting == 1) {
        if ((s.CM_search[0] & kIdleWindow) == 0) {
          s.CM_waiting = -1;
          CM::ChannelMon::stopMonitorChannel();
          CM::call::ChannelMon::idleDetect();
        } else {
          s.CM_waiting = static_cast<int16_t>((CM::call::Random::rand() & 0x1FF) + 50);
        }
      }
    }
    if ((s.CM_search[0] & kPreambleMask) == kPreamblePattern) {
      s.CM_state = CM::START_SYMBOL_SEARCH;
      s.CM_search[0] = 0;
      s.CM_search[1] = 0;
      s.CM_startSymBits = kSearchBudget;
    }
  }
  if (s.CM_state == CM::START_SYMBOL_SEARCH) {
    uint16_t& reg = s.CM_search[s.CM_lastBit];
    s.CM_startSymBits--;
    if (s.CM_startSymBits == 0) {
      s.CM_state = CM::IDLE_STATE;
      return;
    }
    uint16_t r = static_cast<uint16_t>((reg << 1) & 0x1FF);
    if (bit != 0) r |= 1;
    if (r == kStartPattern) {
      CM::ChannelMon::stopMonitorChannel();
      s.CM_state = CM::IDLE_STATE;
      set_radio_waiting_state(kes_state.current_node, WAITING_FOR_ONE_TO_PASS);
      CM::call::ChannelMon::startSymDetect();
    } else {
      reg = r;
      s.CM_lastBit ^= 1;
    }
  }
}

namespace ChannelMonC {

PerNode<State> state;

void event_channel_mon_handle(event_t* fevent, KES_state_t* kstate) {
  auto* data = radio_event_begin<channel_mon_data_t>("Channel Mon", fevent);
  if (data == nullptr) return;
  fevent->time += data->interval;
  if (may_sleep(*state)) [[unlikely]] {
    fall_asleep(fevent->mote, fevent);
    return;
  }
  // The monitors of the nodes that followed one packet restart at one tick
  // and sample in step.
  if (samples_in_step)
    queue_insert_in_step(&kstate->queue, fevent);
  else
    queue_insert_event(&kstate->queue, fevent);
  SIG_OUTPUT_COMPARE2B_signal();
}

namespace ChannelMon {

result_t init() {
  state->CM_waiting = -1;
  return startSymbolSearch();
}

result_t startSymbolSearch() {
  wake(kes_state.current_node);  // the event to invalidate is back in the queue
  State& s = *state;
  s.CM_state = IDLE_STATE;
  queue_replace_event<channel_mon_data_t>(
      &kes_state.queue, s.channelMonEvents, "malloc channel mon event.\n", [](event_t* fevent) {
        event_channel_mon_create(fevent, kes_state.current_node, kes_state.kes_time + SAMPLE_RATE,
                                 SAMPLE_RATE);
      });
  return SUCCESS;
}

result_t stopMonitorChannel() {
  State& s = *state;
  event_cancel<channel_mon_data_t>(s.channelMonEvents);
  s.CM_state = DISABLED_STATE;
  return SUCCESS;
}

result_t macDelay() {
  wake(kes_state.current_node);  // the samples so far, before the backoff starts
  State& s = *state;
  s.CM_search[0] = 0xFF;
  if (s.CM_waiting == -1) s.CM_waiting = static_cast<int16_t>((call::Random::rand() & 0x3F) + 100);
  return SUCCESS;
}

}  // namespace ChannelMon

}  // namespace ChannelMonC
