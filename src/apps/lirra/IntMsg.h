// The application's packet: one IntMsg record at the start of a message's
// data, sent and received as active messages of type AM_INTMSG.
#pragma once

#include <cstdint>

inline constexpr uint8_t AM_INTMSG = 4;

// The application's payload: 4 bytes at the start of a message's data.
struct IntMsg {
  uint16_t val;  // a session, response or acknowledged number
  uint16_t src;  // the node that transmitted the packet
};
static_assert(sizeof(IntMsg) == 4);
