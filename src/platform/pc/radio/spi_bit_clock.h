// The simulator's half of the SPI bit clock: each node's bit event and its
// capture state, which the channel monitor and the radio timing drive as
// the hardware's signals would, without reaching into the FIFO module.
#pragma once

#include <cstdint>

#include "platform/pc/per_node.h"
#include "platform/pc/queue/events.h"

inline constexpr int NOT_WAITING = 0;
inline constexpr int WAITING_FOR_ONE_TO_PASS = 1;     // a start symbol was found
inline constexpr int WAITING_FOR_ONE_TO_CAPTURE = 2;  // align to a neighbour's next 1 bit

extern int RADIO_TICKS_PER_EVENT;
inline constexpr int KESH_BIT_RATE = 50;       // half a bit period, added by phaseShift
inline constexpr int64_t CAPTURE_DELAY = 419;  // sender's 1 bit to the receiver's first bit event

// interval: ticks between bit events.
struct spi_byte_data_t : node_event_data_t {
  int ending;  // 1 once the FIFO went idle: takes the last bit off the air when due
};

// Each node's bit event that moves bits, or null. Not reset with the node.
extern NodeTable<event_t*> spiByteEvents;
// The bit within the current byte, 0 to 7, of each node's bit event in
// spiByteEvents: only that event still moves bits (a replaced one is
// invalid, an ending one takes no bit), so the count lives with the node, in
// one array that a group of bit clocks in step walks without touching the
// events' data records.
extern NodeTable<uint8_t> spiBitCount;
// Whether the node's next bit needs nothing but the bit itself, taken in its
// group's step: its bit event in spiByteEvents moves bits with no capture
// waited for, receiving in the one cell with nothing of its own on the air
// (kStepsReceiving), or sending (kStepsSending); 0 otherwise. Set by the bit
// event's handler, cleared by everything that changes the bit clock or the
// FIFO's mode.
extern NodeTable<uint8_t> spiMayStep;
inline constexpr uint8_t kStepsReceiving = 1;
inline constexpr uint8_t kStepsSending = 2;
inline void spi_clock_changed(int node) { spiMayStep[node] = 0; }

// Each node's capture state. Written only through set_radio_waiting_state,
// which keeps count of the nodes waiting to capture; read on every bit.
extern NodeTable<uint8_t> radioWaitingState;
inline uint8_t radio_waiting_state(int node) { return radioWaitingState[node]; }
void set_radio_waiting_state(int node, uint8_t value);
// Aligns every neighbour of `node` that waits to capture to the 1 bit that
// `node` has just sent.
void spi_capture_neighbours(int node);
// True while some node waits to capture.
bool spi_capture_waiting();

// A node losing power: its bit leaves the air at once, it no longer waits to
// capture, and its pending bit event never runs, neither while the node is
// off nor after it is turned on again.
void spi_power_off(int node);

// (Re)starts a node's bit clock with its first bit event at ftime; the old
// event, if any, is invalidated and discarded when it comes due.
void spi_schedule_bit_clock(int node, int64_t ftime);

// Under -fast in the simple model's one cell (step_alike), the bit events
// of a group in step whose nodes may step take their bit all at once, when
// the group comes due, and only the others run their handler; otherwise
// every member runs its handler.
void spi_step_in_groups(bool step_alike);

void event_spi_byte_create(event_t* fevent, int mote, long long ftime, int interval, int count);
void event_spi_byte_invalidate(event_t* fevent);
void event_spi_byte_end(event_t* fevent);

// The signals of the bit clock, which the FIFO (SpiByteFifoC.cpp) answers:
// a bit event, which moves one bit of its shift register, and the byte
// boundary.
void event_spi_byte_handle(event_t* fevent, KES_state_t* fstate);
void SIG_SPI_signal();
