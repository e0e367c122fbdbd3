#include "platform/pc/radio/SpiByteFifoC.h"

#include <cstdlib>

#include "platform/pc/hardware/hardware.lirra.h"
#include "platform/pc/hardware/hpl.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/radio_trace.h"
#include "platform/pc/sim_state.h"
#include "system/sched.h"
#include "types/dbg.h"
#include "wiring.h"

namespace {

// The bit clocks of a group in step may take their bits all at once.
bool step_alike = false;

// After a bit: what the FIFO's byte handler left decides whether the next
// bit may be taken in the group's step; the tasks it posted clear that if
// they change the clock or the FIFO.
void note_may_step(int node, event_t* fevent) {
  const auto* data = static_cast<const spi_byte_data_t*>(fevent->data);
  const SpiByteFifoC::State& s = SpiByteFifoC::state.of(node);
  uint8_t may = 0;
  if (radio_waiting_state(node) == NOT_WAITING && spiByteEvents[node] == fevent &&
      data->ending == 0 && data->valid != 0) {
    if (s.radioState == SpiByteFifoC::RADIO_SENDING)
      may = kStepsSending;
    else if (s.radioState == SpiByteFifoC::RADIO_RECEIVING && transmitting[node] == 0)
      may = kStepsReceiving;
  }
  spiMayStep[node] = may;
}

}  // namespace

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
  // Counted before the byte boundary's signal: a bit clock that the FIFO
  // restarts from there starts its own count.
  const uint8_t bit = spiBitCount[node];
  spiBitCount[node] = static_cast<uint8_t>((bit + 1) & 7);
  if (bit == 7) SIG_SPI_signal();
  fevent->time += data->interval;
  // Every node that follows one sender's bits re-arms for the same tick.
  queue_insert_in_step(&fstate->queue, fevent);
  if (step_alike) note_may_step(node, fevent);
}

namespace {

// A listener's last bit of a byte, taken in its group's step as its handler
// takes it, with its node made current and the group's time: the byte goes
// to the FIFO's user. The tasks it posts run before the next member.
void step_byte_boundary(int64_t time, int node, event_t* fevent, uint8_t heard) {
  kes_state.kes_time = time;
  kes_switch_to_node(node);
  SpiByteFifoC::State& s = *SpiByteFifoC::state;
  s.spdr = static_cast<uint8_t>((s.spdr << 1) | heard);
  spiBitCount[node] = 0;
  SIG_SPI_signal();
  fevent->time += RADIO_TICKS_PER_EVENT;
  note_may_step(node, fevent);
}

void run_tasks() {
  while (KESH_tasks_pending()) KESH_run_next_task();
}

// The next members of a due group of bit clocks in step, from the first,
// as long as their node may step (spiMayStep), take their bit here as their
// handler would, and in the same order; returns how many. A listener shifts
// in the bit heard, the one cell's, as the members before it left it; at a
// byte boundary its byte goes to its user and the tasks that posts run
// before the next member. Until the group of the next tick is open, such a
// byte boundary is taken only as the first member of a call, so that what
// its user inserts for that tick comes before the group exactly when it
// would have (its tasks then run at the next call, after its re-arm). A
// sender puts its next bit on the air, unless it is a 1 that would be the
// first on a silent channel (its listener runs from transmit) or align a
// node waiting to capture, or its byte is complete: those take their
// handler. Lines that print per bit need the handler, so does the queue's
// line per event.
int step_members(int64_t time, const int32_t* nodes, event_t* const* members, int count,
                 bool next_open) {
  if (dbg_active(DBG_RADIO | DBG_QUEUE)) return 0;
  run_tasks();
  auto heard = static_cast<uint8_t>(simple_heard());
  for (int i = 0; i < count; i++) {
    const int node = nodes[i];
    const uint8_t may = spiMayStep[node];
    if (may == 0 || spiByteEvents[node] != members[i]) return i;
    SpiByteFifoC::State& s = SpiByteFifoC::state.of(node);
    if (spiBitCount[node] == 7) {
      if (may != kStepsReceiving || (i != 0 && !next_open)) return i;
      step_byte_boundary(time, node, members[i], heard);
      if (!next_open) return 1;
      run_tasks();
      continue;
    }
    if (may == kStepsSending) {
      const auto sent = static_cast<char>((s.spdr >> 7) & 1);
      if (sent != 0 && (spi_capture_waiting() || simple_ones_on_air == transmitting[node]))
        return i;
      simple_replace_bit(node, sent);
      s.spdr = static_cast<uint8_t>(s.spdr << 1);
      heard = static_cast<uint8_t>(simple_heard());
    } else {
      s.spdr = static_cast<uint8_t>((s.spdr << 1) | heard);
    }
    spiBitCount[node]++;
    members[i]->time += RADIO_TICKS_PER_EVENT;
  }
  return count;
}

}  // namespace

void spi_step_in_groups(bool alike) {
  step_alike = alike;
  if (alike) queue_step_groups(&kes_state.queue, event_spi_byte_handle, step_members,
                               RADIO_TICKS_PER_EVENT);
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
    spi_clock_changed(kes_state.current_node);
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
  spi_clock_changed(kes_state.current_node);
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
  spi_clock_changed(kes_state.current_node);
  State& s = *state;
  if (s.state != IDLE) return FAIL;
  s.state = READING;
  s.radioState = RADIO_RECEIVING;
  s.spdr = 0;
  return SUCCESS;
}

result_t txMode() {
  spi_clock_changed(kes_state.current_node);
  state->radioState = RADIO_SENDING;
  KESH_CLR_RFM_CTL0_PIN();
  KESH_SET_RFM_CTL1_PIN();
  return SUCCESS;
}

result_t rxMode() {
  spi_clock_changed(kes_state.current_node);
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
