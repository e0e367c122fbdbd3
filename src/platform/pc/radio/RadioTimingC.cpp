#include "platform/pc/radio/RadioTimingC.h"

#include <cstdlib>

#include "interfaces/RadioTiming.h"
#include "platform/pc/radio/radio_trace.h"
#include "platform/pc/radio/spi_bit_clock.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"
#include "wiring.h"

namespace {

// A dropped timing event of a node that is off is no longer the node's.
void forget_radio_timing(event_t* fevent) {
  event_t*& slot = RadioTimingC::state.of(fevent->mote).radioTimingEvents;
  if (slot == fevent) slot = nullptr;
}

}  // namespace

void event_radio_timing_create(event_t* fevent, int mote, long long ftime, int interval) {
  event_create_node_event<radio_timing_data_t>(
      fevent, "malloc radio timing event data.\n", mote, ftime, interval,
      RadioTimingC::event_radio_timing_handle, forget_radio_timing);
}

void event_radio_timing_invalidate(event_t* fevent) {
  event_invalidate<radio_timing_data_t>(fevent);
}

void radio_timing_power_off(int node) {
  event_cancel<radio_timing_data_t>(RadioTimingC::state.of(node).radioTimingEvents);
}

namespace RadioTimingC {

PerNode<State> state;

void event_radio_timing_handle(event_t* fevent, KES_state_t* kstate) {
  auto* data = radio_event_begin<radio_timing_data_t>("radio timing", fevent);
  if (data == nullptr) return;
  // One-shot: the record comes round once more, invalid, and is released then.
  event_radio_timing_invalidate(fevent);
  state->radioTimingEvents = nullptr;
  fevent->time += data->interval;
  queue_insert_event(&kstate->queue, fevent);
  const int node = kes_state.current_node;
  set_radio_waiting_state(node, WAITING_FOR_ONE_TO_CAPTURE);
  spi_schedule_bit_clock(node, kes_state.kes_time + FALLBACK_DELAY);
  call::Radio::finishedTiming();
}

namespace RadioTiming {

uint16_t getTiming() {
  if (state->radioTimingEvents != nullptr) dbg(DBG_ERROR, "radioTIMING is in bad shape...");
  // A pending timing event stays valid: both come due.
  state->radioTimingEvents = queue_insert_new(&kes_state.queue, nullptr, [](event_t* fevent) {
    event_radio_timing_create(fevent, kes_state.current_node, kes_state.kes_time + TIMING_DELAY, 0);
  });
  return 1;
}

uint16_t currentTime() { return static_cast<uint16_t>(kes_state.kes_time & 0xFFFF); }

}  // namespace RadioTiming
}  // namespace RadioTimingC
