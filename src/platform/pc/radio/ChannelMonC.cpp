#include "platform/pc/radio/ChannelMonC.h"

#include <cstdlib>

#include "platform/pc/hardware/hpl.h"
#include "platform/pc/lirra.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "platform/pc/radio/radio_trace.h"
#include "types/dbg.h"
#include "wiring.h"

namespace {
constexpr uint16_t kPreambleMask = 0x777;
constexpr uint16_t kPreamblePattern = 0x707;
constexpr uint16_t kStartPattern = 0x135;  // groups 1 0 0 1 1 0 1 0 1, oldest first
constexpr uint8_t kSearchBudget = 30;
constexpr uint16_t kIdleWindow = 0xFFF;  // the 12 newest samples
}  // namespace

void event_channel_mon_create(event_t* fevent, int mote, long long ftime, int interval) {
  event_create_node_event<channel_mon_data_t>(fevent, "malloc Channel Mon event data.\n", mote,
                                              ftime, interval,
                                              ChannelMonC::event_channel_mon_handle);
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
  queue_insert_event(&kstate->queue, fevent);
  SIG_OUTPUT_COMPARE2B_signal();
}

namespace ChannelMon {

result_t init() {
  state->CM_waiting = -1;
  return startSymbolSearch();
}

result_t startSymbolSearch() {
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
  State& s = *state;
  s.CM_search[0] = 0xFF;
  if (s.CM_waiting == -1) s.CM_waiting = static_cast<int16_t>((call::Random::rand() & 0x3F) + 100);
  return SUCCESS;
}

}  // namespace ChannelMon

}  // namespace ChannelMonC
