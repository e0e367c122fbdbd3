// DorsaHighSpeedRadioM: the node's packet radio. It sends one buffer at a
// time as start symbol, SEC-DED coded frame with CRC and strength pulse, then
// listens for the acknowledgement; it receives, checks, acknowledges and
// hands up frames found by the channel monitor.
#pragma once

#include <cstdint>

#include "platform/pc/per_node.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace DorsaHighSpeedRadioM {

// Radio states.
inline constexpr char IDLE_STATE = 0;
inline constexpr char SEND_WAITING = 1;  // send_state only: a send waits for the channel
inline constexpr char RX_STATE = 2;
inline constexpr char TRANSMITTING = 3;
inline constexpr char WAITING_FOR_ACK = 4;
inline constexpr char SENDING_STRENGTH_PULSE = 5;
inline constexpr char TRANSMITTING_START = 6;
inline constexpr char RX_DONE_STATE = 7;
inline constexpr char ACK_SEND_STATE = 8;

inline constexpr int ACK_CNT = 4;
inline constexpr int ENCODE_PACKET_LENGTH_DEFAULT = 108;

// Bytes of the start symbol that precedes every frame.
inline constexpr int START_SYMBOL_LENGTH = 12;
extern const uint8_t KESH_DHSR_start[START_SYMBOL_LENGTH];

struct State {
  char state;
  char send_state;
  char tx_count;           // start byte, frame byte, pulse or ack byte counter
  uint16_t calc_crc;       // running CRC of the frame
  uint8_t ack_count;       // acknowledgement byte periods begun by a receiver
  char rec_count;          // next received frame byte
  KES_Msg buffer;          // the node's own receive buffer
  KES_Msg* rec_ptr;        // buffer the next reception fills
  KES_Msg* send_ptr;       // buffer being sent
  char msg_length;         // frame bytes before the CRC
  char buf_head;           // ring read index
  char buf_end;            // ring write index
  char encoded_buffer[4];  // code bytes waiting for the FIFO
  char enc_count;          // code bytes in the ring
};
extern PerNode<State> state;

namespace Control {
result_t init();
result_t start();
result_t stop();
}  // namespace Control

namespace Send {
result_t send(KES_MsgPtr msg);
}  // namespace Send

namespace SpiByteFifo {
result_t dataReady(uint8_t data);
}  // namespace SpiByteFifo
namespace Code {
result_t encodeDone(char data1);
result_t decodeDone(char data, char error);
}  // namespace Code
namespace ChannelMon {
result_t idleDetect();
result_t startSymDetect();
}  // namespace ChannelMon

// Called by the radio timing event once the receiver's bit clock is armed.
result_t finishedTiming();

// The coordinator hooks, at the start symbol and at every frame byte, are
// wired to nothing: their defaults do nothing.
namespace RadioSendCoordinator {
inline void default_startSymbol() {}
inline void default_byte(KES_MsgPtr, uint8_t) {}
}  // namespace RadioSendCoordinator
namespace RadioReceiveCoordinator {
inline void default_startSymbol() {}
inline void default_byte(KES_MsgPtr, uint8_t) {}
}  // namespace RadioReceiveCoordinator

// One step of CRC-16/XMODEM (polynomial 0x1021, most significant bit first).
int16_t add_crc_byte(char new_byte, int16_t crc);

// Tasks.
void packetSent();
void packetReceived();

}  // namespace DorsaHighSpeedRadioM
