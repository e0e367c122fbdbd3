// RadioTimingC: after a start symbol, a one-shot timing event four bit
// periods later arms bit capture, schedules a fallback bit clock and lets the
// packet radio prepare the reception.
#pragma once

#include <cstdint>

#include "interfaces/RadioTiming.h"
#include "platform/pc/per_node.h"
#include "platform/pc/queue/events.h"
#include "system/kes.h"

namespace RadioTimingC {

inline constexpr int64_t TIMING_DELAY = 400;    // getTiming to the timing event
inline constexpr int64_t FALLBACK_DELAY = 819;  // timing event to the fallback bit clock

struct State {
  event_t* radioTimingEvents;  // the node's pending timing event, or null
};
extern PerNode<State> state;

namespace RadioTiming {
uint16_t getTiming();
uint16_t currentTime();
}  // namespace RadioTiming

void event_radio_timing_handle(event_t* fevent, KES_state_t* kstate);

}  // namespace RadioTimingC

// interval: 0, the event is one-shot.
struct radio_timing_data_t : node_event_data_t {};

void event_radio_timing_create(event_t* fevent, int mote, long long ftime, int interval);
void event_radio_timing_invalidate(event_t* fevent);
// A node losing power: its pending timing event never runs, neither while the
// node is off nor after it is turned on again.
void radio_timing_power_off(int node);
