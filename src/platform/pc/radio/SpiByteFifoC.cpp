#include "platform/pc/radio/SpiByteFifoC.h"

#include <cstdlib>

#include "platform/pc/hardware/hardware.lirra.h"
#include "platform/pc/hardware/hpl.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/radio_trace.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"
#include "wiring.h"

void event_spi_byte_handle(event_t* fevent, KES_state_t* fstate) {
  auto* data = static_cast<spi_byte_data_t*>(fevent->data);
  const int node = fevent->mote;
  if (radio_waiting_state(node) != NOT_WAITING) set_radio_waiting_state(node, NOT_WAITING);
  if (data->ending) {
    // A newer bit clock started since the FIFO went idle keeps its place.
    if (spiByteEvents[node] == fevent) spiByteEvents[node] = nullptr;
    fstate->rfm->stop_transmit(node);
    dbg(DBG_RADIO, "RADIO: Spi Byte event ending for mote %i at %lli discarded.\n", data->mote,
        static_cast<long long>(fevent->time));
    event_cleanup(fevent);
    return;
  }
  if (!data->valid) {
    radio_event_discard("Spi Byte", fevent, data->mote);
    return;
  }
  fstate->rfm->stop_transmit(node);
  radio_trace_handled("Spi Byte", node, data->interval);
  SpiByteFifoC::State& s = *SpiByteFifoC::state;
  switch (s.radioState) {
    case SpiByteFifoC::RADIO_RECEIVING: {
      const uint8_t b = KESH_rfm_rx_bit() & 1;
      s.spdr = static_cast<uint8_t>((s.spdr << 1) | b);
      break;
    }
    case SpiByteFifoC::RADIO_SENDING: {
      const uint8_t b = (s.spdr >> 7) & 1;
      KESH_rfm_tx_bit(b);
      s.spdr = static_cast<uint8_t>(s.spdr << 1);
      if (b) spi_capture_neighbours(node);
      break;
    }
    default:
      dbg(DBG_ERROR, "SpiByteFifo is seriously wacked\n");
      break;
  }
  if (data->count == 7) SIG_SPI_signal();
  data->count = (data->count + 1) & 7;
  fevent->time += data->interval;
  // Every node that follows one sender's bits re-arms for the same tick.
  queue_insert_in_step(&fstate->queue, fevent);
}

void SIG_SPI_signal() {
  SpiByteFifoC::State& s = *SpiByteFifoC::state;
  const uint8_t temp = s.spdr;
  s.spdr = s.nextByte;
  s.state = SpiByteFifoC::OPEN;
  SpiByteFifoC::call::SpiByteFifo::dataReady(temp);
}

namespace SpiByteFifoC {

PerNode<State> state;

namespace SpiByteFifo {

result_t send(uint8_t data) {
  State& s = *state;
  if (s.state == OPEN) {
    s.nextByte = data;
    s.state = FULL;
    return SUCCESS;
  }
  if (s.state == IDLE) {
    s.state = OPEN;
    call::SpiByteFifo::dataReady(0);
    s.spdr = data;
    s.radioState = RADIO_SENDING;
    spi_schedule_bit_clock(kes_state.current_node, kes_state.kes_time + RADIO_TICKS_PER_EVENT);
    return SUCCESS;
  }
  return FAIL;
}

result_t idle() {
  State& s = *state;
  s.spdr = 0;
  s.nextByte = 0;
  s.radioState = RADIO_IDLE;
  s.state = IDLE;
  event_t*& pending = spiByteEvents[kes_state.current_node];
  if (pending != nullptr) {
    event_spi_byte_end(pending);
    pending = nullptr;
  }
  return SUCCESS;
}

result_t startReadBytes(uint16_t) {
  State& s = *state;
  if (s.state != IDLE) return FAIL;
  s.state = READING;
  s.radioState = RADIO_RECEIVING;
  s.spdr = 0;
  return SUCCESS;
}

result_t txMode() {
  state->radioState = RADIO_SENDING;
  KESH_CLR_RFM_CTL0_PIN();
  KESH_SET_RFM_CTL1_PIN();
  return SUCCESS;
}

result_t rxMode() {
  state->radioState = RADIO_RECEIVING;
  KESH_CLR_RFM_TXD_PIN();
  KESH_MAKE_RFM_TXD_INPUT();
  KESH_SET_RFM_CTL0_PIN();
  KESH_SET_RFM_CTL1_PIN();
  return SUCCESS;
}

result_t phaseShift() {
  spi_schedule_bit_clock(kes_state.current_node,
                         kes_state.kes_time + RADIO_TICKS_PER_EVENT + KESH_BIT_RATE);
  return SUCCESS;
}

}  // namespace SpiByteFifo
}  // namespace SpiByteFifoC
