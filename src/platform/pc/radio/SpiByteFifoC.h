// SpiByteFifoC: the node's SPI shift register between the packet radio and
// the air. A per-node bit event every RADIO_TICKS_PER_EVENT ticks shifts one
// bit out (sending) or in (receiving); after every eighth bit the holding
// register is loaded and dataReady is signalled with the completed byte.
#pragma once

#include <cstdint>

#include "interfaces/SpiByteFifo.h"
#include "platform/pc/per_node.h"
#include "platform/pc/queue/events.h"
#include "platform/pc/radio/spi_bit_clock.h"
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
