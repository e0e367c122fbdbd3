// ChannelMonC: samples the channel every SAMPLE_RATE ticks while the packet
// radio is idle. It recognises the start symbol (a coarse preamble, then an
// exact nine-sample pattern) and runs the random backoff of a waiting send.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interfaces/ChannelMon.h"
#include "platform/pc/per_node.h"
#include "platform/pc/queue/events.h"
#include "system/kes.h"

namespace ChannelMonC {

inline constexpr char IDLE_STATE = 0;           // looking for the preamble
inline constexpr char START_SYMBOL_SEARCH = 1;  // matching the exact pattern
inline constexpr char DISABLED_STATE = 3;       // stopped

inline constexpr int SAMPLE_RATE = 200;

struct State {
  event_t* channelMonEvents;  // the node's live sample event, or null
  uint16_t CM_search[2];      // sample registers, newest sample in bit 0
  char CM_state;
  uint8_t CM_lastBit;       // which register takes the next search sample
  uint8_t CM_startSymBits;  // samples left in the current search
  int16_t CM_waiting;       // backoff countdown in samples; -1 when no send waits
};
extern PerNode<State> state;

namespace ChannelMon {
result_t init();
result_t startSymbolSearch();
result_t stopMonitorChannel();
result_t macDelay();
}  // namespace ChannelMon

void event_channel_mon_handle(event_t* fevent, KES_state_t* state);

}  // namespace ChannelMonC

// interval: always SAMPLE_RATE.
struct channel_mon_data_t : node_event_data_t {};

// Whether a listener on a silent channel may sleep through its samples (see
// ChannelMonC.cpp): for the simple model under -fast, whose order of the
// events of one tick allows it. Told once at start, before any node runs.
void channel_mon_let_listeners_sleep(bool may_sleep);
// Under -fast in the simple model's cell (alike), sample events re-arm in
// step, and in a due group of them the samples that only move a register are
// taken all at once.
void channel_mon_step_in_groups(bool alike);
// Puts the node's sleeping monitor event back into the queue (see
// ChannelMonC.cpp); nothing when it does not sleep.
void channel_mon_wake(int node);
// A node losing power: its pending sample event (first put back into the
// queue if it sleeps) never runs, neither while the node is off nor after it
// is turned on again.
void channel_mon_power_off(int node);
// Forgets every sleeping sample event, for a process that runs simulation
// after simulation (benchmarks): the queue they belonged to is gone.
void channel_mon_forget_sleepers();
// -fast: the length of the list of nodes to wake at the next 1 on the air.
size_t channel_mon_sleepers_listed();

void event_channel_mon_create(event_t* fevent, int mote, long long ftime, int interval);
void event_channel_mon_invalidate(event_t* fevent);
// One channel sample.
void SIG_OUTPUT_COMPARE2B_signal();
