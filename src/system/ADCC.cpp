#include "system/ADCC.h"

#include "platform/pc/models/adc_model.h"
#include "platform/pc/sim_state.h"
#include "types/Vantrel.h"
#include "types/dbg.h"
#include "wiring.h"

namespace {

// A dropped conversion of a node that is off is no longer the node's.
void forget_adc(event_t* fevent) {
  event_t*& slot = ADCC::state.of(fevent->mote).pending;
  if (slot == fevent) slot = nullptr;
}

}  // namespace

void adc_power_off(int node) { event_cancel<adc_data_t>(ADCC::state.of(node).pending); }

namespace ADCC {

PerNode<State> state;

namespace ADC {

result_t getData(uint8_t port) {
  if (state->pending != nullptr) return FAIL;
  state->pending = queue_insert_new(&kes_state.queue, nullptr, [port](event_t* fevent) {
    auto* data = event_create_node_event<adc_data_t>(
        fevent, "malloc adc event data.\n", kes_state.current_node,
        kes_state.kes_time + ADC_LATENCY, 0, event_adc_handle, forget_adc);
    data->port = port;
  });
  return SUCCESS;
}

result_t default_dataReady(uint8_t, uint16_t) { return SUCCESS; }

}  // namespace ADC

void event_adc_handle(event_t* fevent, KES_state_t* kstate) {
  const auto* data = static_cast<const adc_data_t*>(fevent->data);
  if (!data->valid) {
    event_cleanup(fevent);  // cancelled when its node lost power
    return;
  }
  const auto port = static_cast<uint8_t>(data->port);
  event_cleanup(fevent);
  state->pending = nullptr;  // free before dataReady, which may convert again
  const int node = kes_state.current_node;
  const uint16_t value = kstate->adc->read(node, port, kstate->kes_time);
  dbg(DBG_ADC, "ADC: Data ready on port %d: %d.\n", port, value);
  if (vantrel_hooks.events_wanted()) {
    ADCDataReadyEvent ev{port, 0, value};
    vantrel_hooks.send_event(static_cast<uint16_t>(node), AM_ADCDATAREADYEVENT, kstate->kes_time,
                             &ev);
  }
  call::ADC::dataReady(port, value);
}

}  // namespace ADCC
