#include "platform/pc/hardware/hpl.h"

#include <cinttypes>

#include "platform/pc/models/rfm_model.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"
#include "wiring.h"

NodeTable<event_t*> clockEvents{};

namespace {

// A dropped tick of a node that is off is no longer the node's clock.
void forget_clock_tick(event_t* fevent) {
  if (clockEvents[fevent->mote] == fevent) clockEvents[fevent->mote] = nullptr;
}

}  // namespace

void KESH_clock_set_rate(char interval, char scale) {
  const int node = kes_state.current_node;
  event_cancel<clock_tick_data_t>(clockEvents[node]);
  const auto counts = static_cast<uint8_t>(interval);
  const auto uscale = static_cast<uint8_t>(scale);
  // No prescaler exists beyond 7; such a rate stops the clock like scale 0.
  const int64_t period = uscale < 8 ? static_cast<int64_t>(clockScales[uscale]) * counts : 0;
  if (period <= 0) return;
  dbg(DBG_BOOT, "Clock initialized for mote %i to %lli ticks.\n", node,
      static_cast<long long>(period));
  clockEvents[node] = queue_insert_new(
      &kes_state.queue, "malloc clock tick event: 0x%" PRIxPTR ".\n",
      [&](event_t* fevent) { event_clocktick_create(fevent, node, kes_state.kes_time, period); });
}

void event_clocktick_create(event_t* fevent, int mote, int64_t eventTime, int64_t interval) {
  event_create_node_event<clock_tick_data_t>(
      fevent, "malloc data entry for clock event: 0x%" PRIxPTR "\n", mote, eventTime + interval,
      interval, event_clocktick_handle, forget_clock_tick);
}

void event_clocktick_handle(event_t* fevent, KES_state_t* state) {
  auto* data = static_cast<clock_tick_data_t*>(fevent->data);
  if (data->valid == 0) {
    dbg(DBG_CLOCK, "CLOCK: invalid event discarded.\n");
    event_cleanup(fevent);
    return;
  }
  if (dbg_active(DBG_CLOCK)) {
    char ftime[1024];
    printTime(ftime, sizeof ftime);
    dbg(DBG_CLOCK, "CLOCK: event handled for mote %i at %s with interval of %i.\n", fevent->mote,
        ftime, data->interval);
  }
  fevent->time += data->interval;
  queue_insert_event(&state->queue, fevent);
  SIG_OUTPUT_COMPARE2_interrupt();
}

void event_clocktick_invalidate(event_t* fevent) { event_invalidate<clock_tick_data_t>(fevent); }

void KESH_rfm_tx_bit(uint8_t data) {
  const char bit = static_cast<char>(data & 1);
  kes_state.rfm->transmit(kes_state.current_node, bit);
  dbg(DBG_RADIO, "RFM: Mote %i sent bit %x\n", kes_state.current_node, bit);
}

uint8_t KESH_rfm_rx_bit() {
  const auto bit = static_cast<uint8_t>(kes_state.rfm->hears(kes_state.current_node));
  dbg(DBG_RADIO, "RFM: Mote %i got bit %x\n", kes_state.current_node, bit);
  return bit;
}
