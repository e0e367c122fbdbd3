// ADCC: the node's analog-to-digital converter. One conversion at a time per
// node: it completes ADC_LATENCY ticks after getData, when its event reads
// the node's value model at that time and signals dataReady.
#pragma once

#include <cstdint>

#include "interfaces/ADC.h"
#include "platform/pc/per_node.h"
#include "platform/pc/queue/events.h"
#include "system/kes.h"

namespace ADCC {

struct State {
  // The node's conversion event until it is handled, or null. Owned by the
  // queue; the node only invalidates it (at power-off) or forgets it.
  event_t* pending;
};
extern PerNode<State> state;

namespace ADC {
result_t getData(uint8_t port);
// What a dataReady without a user does.
result_t default_dataReady(uint8_t port, uint16_t data);
}  // namespace ADC

void event_adc_handle(event_t* fevent, KES_state_t* kstate);

}  // namespace ADCC

// The data record of a conversion event, a one-shot node event.
struct adc_data_t : node_event_data_t {
  int32_t port;  // the port being converted
};

// A node losing power: its pending conversion never completes, neither while
// the node is off nor after it is turned on again.
void adc_power_off(int node);
