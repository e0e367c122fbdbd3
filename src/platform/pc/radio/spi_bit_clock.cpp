#include "platform/pc/radio/spi_bit_clock.h"

#include "platform/pc/models/rfm_model.h"
#include "platform/pc/sim_state.h"

int RADIO_TICKS_PER_EVENT = 100;
NodeTable<event_t*> spiByteEvents{};
NodeTable<uint8_t> spiBitCount{};
NodeTable<uint8_t> spiMayStep{};

namespace {

// Nodes whose radioWaitingState is WAITING_FOR_ONE_TO_CAPTURE. While it is 0,
// a sent 1 bit captures nobody and the neighbour walk is skipped.
int capture_waiters = 0;

// A bit event dropped while its node is off is no longer the node's.
void forget_spi_byte(event_t* fevent) {
  if (spiByteEvents[fevent->mote] == fevent) spiByteEvents[fevent->mote] = nullptr;
}

}  // namespace

NodeTable<uint8_t> radioWaitingState{};

void spi_capture_neighbours(int node) {
  if (capture_waiters == 0) return;
  const int64_t capture_time = kes_state.kes_time + CAPTURE_DELAY;
  rfm_for_each_neighbor(kes_state.rfm, node, [capture_time](int j) {
    if (radioWaitingState[j] != WAITING_FOR_ONE_TO_CAPTURE) return;
    if (spiByteEvents[j] == nullptr || spiByteEvents[j]->time > capture_time)
      spi_schedule_bit_clock(j, capture_time);
  });
}

bool spi_capture_waiting() { return capture_waiters != 0; }

void set_radio_waiting_state(int node, uint8_t value) {
  const bool was = radioWaitingState[node] == WAITING_FOR_ONE_TO_CAPTURE;
  const bool is = value == WAITING_FOR_ONE_TO_CAPTURE;
  capture_waiters += static_cast<int>(is) - static_cast<int>(was);
  radioWaitingState[node] = value;
  spi_clock_changed(node);
}

void spi_power_off(int node) {
  spi_clock_changed(node);
  kes_state.rfm->stop_transmit(node);
  if (radioWaitingState[node] != NOT_WAITING) set_radio_waiting_state(node, NOT_WAITING);
  event_cancel<spi_byte_data_t>(spiByteEvents[node]);
}

void spi_schedule_bit_clock(int node, int64_t ftime) {
  spi_clock_changed(node);
  queue_replace_event<spi_byte_data_t>(
      &kes_state.queue, spiByteEvents[node], "malloc spi byte event.\n", [&](event_t* fevent) {
        event_spi_byte_create(fevent, node, ftime, RADIO_TICKS_PER_EVENT, 0);
      });
}

void event_spi_byte_create(event_t* fevent, int mote, long long ftime, int interval, int count) {
  auto* data =
      event_create_node_event<spi_byte_data_t>(fevent, "malloc Spi Byte event data.\n", mote, ftime,
                                               interval, event_spi_byte_handle, forget_spi_byte);
  spiBitCount[mote] = static_cast<uint8_t>(count);
  data->ending = 0;
}

void event_spi_byte_invalidate(event_t* fevent) {
  spi_clock_changed(fevent->mote);
  event_invalidate<spi_byte_data_t>(fevent);
}

void event_spi_byte_end(event_t* fevent) {
  spi_clock_changed(fevent->mote);
  static_cast<spi_byte_data_t*>(fevent->data)->ending = 1;
}
