// The collection protocol's two packets. Both travel as their memory images
// (the host is little-endian), so every byte is a named field and the
// offsets below are the wire format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "types/KES_Msg.h"

inline constexpr uint8_t AM_COLLECT_BEACON = 20;
inline constexpr uint8_t AM_COLLECT_READING = 21;

inline constexpr uint16_t COLLECT_NO_PARENT = 0xFFFF;
inline constexpr uint8_t COLLECT_NO_ROUTE = 0xFF;

// Broadcast by every node each beacon period: where it stands in the tree.
struct CollectBeacon {
  uint16_t source;  // the sending node
  uint16_t seqno;   // the sender's beacon count, for the link estimate
  uint16_t parent;  // the sender's parent, COLLECT_NO_PARENT while it has none
  uint8_t hops;     // the sender's distance to node 0, COLLECT_NO_ROUTE while it has none
  uint8_t pad;      // 0
};

// One ADC reading on its way to node 0, unicast to the next hop.
struct CollectReading {
  uint16_t origin;  // the node that took the reading
  uint16_t seqno;   // the origin's reading count
  uint16_t value;   // the ADC value
  uint8_t hops;     // radio hops travelled, this one included
  uint8_t pad;      // 0
  uint32_t born;    // the simulator's clock at the reading, in ms, modulo 2^32
  uint16_t sender;  // the node that sent this hop
  uint16_t pad2;    // 0
};

static_assert(std::is_trivially_copyable_v<CollectBeacon> &&
              std::has_unique_object_representations_v<CollectBeacon>);
static_assert(sizeof(CollectBeacon) == 8);
static_assert(offsetof(CollectBeacon, source) == 0 && offsetof(CollectBeacon, seqno) == 2 &&
              offsetof(CollectBeacon, parent) == 4 && offsetof(CollectBeacon, hops) == 6 &&
              offsetof(CollectBeacon, pad) == 7);
static_assert(std::is_trivially_copyable_v<CollectReading> &&
              std::has_unique_object_representations_v<CollectReading>);
static_assert(sizeof(CollectReading) == 16);
static_assert(offsetof(CollectReading, origin) == 0 && offsetof(CollectReading, seqno) == 2 &&
              offsetof(CollectReading, value) == 4 && offsetof(CollectReading, hops) == 6 &&
              offsetof(CollectReading, pad) == 7 && offsetof(CollectReading, born) == 8 &&
              offsetof(CollectReading, sender) == 12 && offsetof(CollectReading, pad2) == 14);
static_assert(sizeof(CollectReading) <= DATA_LENGTH && sizeof(CollectBeacon) <= DATA_LENGTH);
