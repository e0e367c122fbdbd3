// The packet this application sends: an active message of a type of its
// own, with this record at the start of the message's payload.
#pragma once

#include <cstdint>

#include "types/KES_Msg.h"

// Any type from 0 to 255 that no other module of the application uses.
inline constexpr uint8_t AM_COUNTERMSG = 30;

struct CounterMsg {
  uint16_t counter;  // the sender's count of its timer's expiries
  uint16_t src;      // the sender's address
};
static_assert(sizeof(CounterMsg) <= DATA_LENGTH);
