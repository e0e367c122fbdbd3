// The message buffer that every layer passes by pointer. Its 44-byte image is
// also what travels to and from the front end, so the layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

inline constexpr uint16_t KES_BCAST_ADDR = 0xFFFF;
inline constexpr uint16_t KES_UART_ADDR = 0x7E;
inline constexpr uint8_t KES_DEFAULT_AM_GROUP = 0x7D;
inline constexpr int DATA_LENGTH = 29;
inline constexpr int MSG_DATA_SIZE = 36;  // 5 header bytes, 29 payload bytes, 2 CRC bytes
inline constexpr int LENGTH_BYTE_NUMBER = 5;

struct KES_Msg {
  uint16_t addr;                // destination address
  uint8_t type;                 // active-message type
  uint8_t group;                // active-message group
  uint8_t length;               // payload bytes in use
  int8_t data[DATA_LENGTH];     // payload
  uint16_t crc;                 // sending: computed CRC; received: 1 passed, 0 failed
  uint16_t strength;            // signal strength, 0 on reception
  uint8_t ack;                  // sent by radio: 1 if the acknowledgement came
  uint8_t pad;                  // travels, carries nothing
  uint16_t time;                // 16-bit stamp of the start of sending or receiving
  uint8_t sendSecurityMode;     // carried unchanged
  uint8_t receiveSecurityMode;  // carried unchanged
};
using KES_MsgPtr = KES_Msg*;

static_assert(sizeof(KES_Msg) == 44);
static_assert(std::is_trivially_copyable_v<KES_Msg>);
static_assert(offsetof(KES_Msg, addr) == 0);
static_assert(offsetof(KES_Msg, type) == 2);
static_assert(offsetof(KES_Msg, group) == 3);
static_assert(offsetof(KES_Msg, length) == 4);
static_assert(offsetof(KES_Msg, data) == 5);
static_assert(offsetof(KES_Msg, crc) == 34);
static_assert(offsetof(KES_Msg, strength) == 36);
static_assert(offsetof(KES_Msg, ack) == 38);
static_assert(offsetof(KES_Msg, time) == 40);
static_assert(offsetof(KES_Msg, sendSecurityMode) == 42);
static_assert(offsetof(KES_Msg, receiveSecurityMode) == 43);

// The address of the node whose code is running; 1 before any node has run.
extern uint16_t KES_LOCAL_ADDRESS;
// The active-message group shared by every node.
extern uint8_t KES_AM_GROUP;
