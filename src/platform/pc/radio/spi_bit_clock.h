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
  int count;   // bit within the current byte, 0 to 7
  int ending;  // 1 once the FIFO went idle: takes the last bit off the air when due
};

// Each node's bit event that moves bits, or null. Not reset with the node.
extern NodeTable<event_t*> spiByteEvents;

// Each node's capture state. Written only through set_radio_waiting_state,
// which keeps count of the nodes waiting to capture; read on every bit.
extern NodeTable<uint8_t> radioWaitingState;
inline uint8_t radio_waiting_state(int node) { return radioWaitingState[node]; }
void set_radio_waiting_state(int node, uint8_t value);
// Aligns every neighbour of `node` that waits to capture to the 1 bit that
// `node` has just sent.
void spi_capture_neighbours(int node);

// A node losing power: its bit leaves the air at once, it no longer waits to
// capture, and its pending bit event never runs, neither while the node is
// off nor after it is turned on again.
void spi_power_off(int node);

// (Re)starts a node's bit clock with its first bit event at ftime; the old
// event, if any, is invalidated and discarded when it comes due.
void spi_schedule_bit_clock(int node, int64_t ftime);

void event_spi_byte_create(event_t* fevent, int mote, long long ftime, int interval, int count);
void event_spi_byte_invalidate(event_t* fevent);
void event_spi_byte_end(event_t* fevent);

// The signals of the bit clock, which the FIFO (SpiByteFifoC.cpp) answers:
// a bit event, which moves one bit of its shift register, and the byte
// boundary.
void event_spi_byte_handle(event_t* fevent, KES_state_t* fstate);
void SIG_SPI_signal();
