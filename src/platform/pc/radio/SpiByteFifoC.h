// SpiByteFifoC: the node's SPI shift register between the packet radio and
// the air. A per-node bit event every RADIO_TICKS_PER_EVENT ticks shifts one
// bit out (sending) or in (receiving); after every eighth bit the holding
// register is loaded and dataReady is signalled with the completed byte.
#pragma once

#include <cstdint>

#include "interfaces/SpiByteFifo.h"
#include "platform/pc/per_node.h"
#include "platform/pc/queue/events.h"
#include "system/kes.h"

namespace SpiByteFifoC {

// FIFO states.
inline constexpr uint8_t IDLE = 0;
inline constexpr uint8_t FULL = 1;     // a byte waits in nextByte
inline constexpr uint8_t OPEN = 2;     // the holding register may take a byte
inline constexpr uint8_t READING = 3;  // prepared for receiving

// What a bit event does.
inline constexpr uint8_t RADIO_RECEIVING = 0;
inline constexpr uint8_t RADIO_SENDING = 1;
inline constexpr uint8_t RADIO_IDLE = 2;

struct State {
  uint8_t nextByte;    // holding register; loading it into spdr does not clear it
  uint8_t state;       // FIFO state
  uint8_t spdr;        // shift register: bit 7 goes out first, samples enter at bit 0
  uint8_t radioState;  // sending, receiving or idle
};
extern PerNode<State> state;

namespace SpiByteFifo {
result_t send(uint8_t data);
result_t idle();
result_t startReadBytes(uint16_t timing);
result_t txMode();
result_t rxMode();
result_t phaseShift();
}  // namespace SpiByteFifo

}  // namespace SpiByteFifoC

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
// which keeps count of the nodes waiting to capture.
uint8_t radio_waiting_state(int node);
void set_radio_waiting_state(int node, uint8_t value);

// (Re)starts a node's bit clock with its first bit event at ftime; the old
// event, if any, is invalidated and discarded when it comes due.
void spi_schedule_bit_clock(int node, int64_t ftime);

void event_spi_byte_create(event_t* fevent, int mote, long long ftime, int interval, int count);
void event_spi_byte_handle(event_t* fevent, KES_state_t* fstate);
void event_spi_byte_invalidate(event_t* fevent);
void event_spi_byte_end(event_t* fevent);
// The byte boundary.
void SIG_SPI_signal();
