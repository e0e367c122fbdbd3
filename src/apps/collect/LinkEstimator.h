// The neighbour table of the collection tree: what each neighbour's beacons
// say (its hop count, its parent) and how reliably they arrive, and the
// choice of a parent from it. Plain functions of the table, with no node
// state of their own, so the node's module keeps the table in its PerNode
// state and tests call them directly.
//
// Link estimate: the beacon sequence numbers tell how many beacons a
// neighbour sent (expected) against how many arrived (received). Every
// LINK_WINDOW expected beacons the window's ratio, scaled to 0..255, is
// blended into the quality, which keeps QUALITY_KEEP/QUALITY_SCALE of its
// old value, so older windows count less and less. A neighbour silent for
// more than NEIGHBOUR_TIMEOUT of our beacon periods is dropped.
#pragma once

#include <cstdint>

#include "apps/collect/CollectMsg.h"

namespace LinkEstimator {

inline constexpr int NEIGHBOURS = 8;
inline constexpr uint8_t LINK_WINDOW = 4;        // expected beacons per estimate
inline constexpr uint8_t QUALITY_KEEP = 1;       // share of the old quality kept...
inline constexpr uint8_t QUALITY_SCALE = 2;      // ...out of this
inline constexpr uint8_t INITIAL_QUALITY = 128;  // a neighbour heard once
inline constexpr uint8_t NEIGHBOUR_TIMEOUT = 4;  // beacon periods without a beacon
// A neighbour heard beyond this many sequence numbers since its last beacon
// has restarted (or was lost for long): its estimate starts again.
inline constexpr uint16_t MAX_SEQNO_GAP = 16;
// Among neighbours with the parent's hop count, one replaces the parent only
// when its quality is better by more than this, so that two links of about
// the same quality do not swap the parent at every window.
inline constexpr uint8_t SWITCH_MARGIN = 32;

struct Neighbour {
  uint16_t addr;
  uint16_t lastSeqno;  // of its last beacon
  uint16_t parent;     // its parent, as its last beacon said
  uint8_t used;        // 1: this slot holds a neighbour
  uint8_t hops;        // as its last beacon said
  uint8_t quality;     // 0..255: the share of its beacons that arrive
  uint8_t received;    // beacons in the current window
  uint8_t expected;    // beacons sent in the current window
  uint8_t age;         // our beacon periods since its last beacon
};

struct Table {
  Neighbour entry[NEIGHBOURS];
};

inline int find(const Table& t, uint16_t addr) {
  for (int i = 0; i < NEIGHBOURS; i++)
    if (t.entry[i].used && t.entry[i].addr == addr) return i;
  return -1;
}

inline void remove(Table& t, uint16_t addr) {
  const int i = find(t, addr);
  if (i >= 0) t.entry[i] = Neighbour{};
}

// Folds a finished window into the quality.
inline void close_window(Neighbour& n) {
  const unsigned sample = 255u * n.received / n.expected;
  n.quality = static_cast<uint8_t>(
      (n.quality * QUALITY_KEEP + sample * (QUALITY_SCALE - QUALITY_KEEP)) / QUALITY_SCALE);
  n.received = 0;
  n.expected = 0;
}

// A beacon from `b.source`. A new neighbour takes a free slot, or else the
// slot of the neighbour longest unheard that is not `keep` (the parent); with
// no such slot the beacon is ignored. Returns the neighbour's slot or -1.
inline int heard(Table& t, const CollectBeacon& b, uint16_t keep) {
  int i = find(t, b.source);
  if (i < 0) {
    for (int j = 0; j < NEIGHBOURS; j++) {
      if (!t.entry[j].used) {
        i = j;
        break;
      }
      if (t.entry[j].addr != keep && (i < 0 || t.entry[j].age > t.entry[i].age)) i = j;
    }
    if (i < 0) return -1;
    t.entry[i] = Neighbour{b.source, b.seqno, b.parent, 1, b.hops, INITIAL_QUALITY, 1, 1, 0};
    return i;
  }
  Neighbour& n = t.entry[i];
  const auto gap = static_cast<uint16_t>(b.seqno - n.lastSeqno);
  if (gap == 0) return i;  // the same beacon again
  n.parent = b.parent;
  n.hops = b.hops;
  n.age = 0;
  n.lastSeqno = b.seqno;
  if (gap > MAX_SEQNO_GAP) {
    n.received = 1;
    n.expected = 1;
    return i;
  }
  n.received++;
  n.expected = static_cast<uint8_t>(n.expected + gap);
  if (n.expected >= LINK_WINDOW) close_window(n);
  return i;
}

// One of our beacon periods has passed: every neighbour ages, and those
// silent for too long are dropped. Returns whether `parent` was dropped.
inline bool age(Table& t, uint16_t parent) {
  bool dropped = false;
  for (Neighbour& n : t.entry) {
    if (!n.used) continue;
    if (++n.age > NEIGHBOUR_TIMEOUT) {
      dropped = dropped || n.addr == parent;
      n = Neighbour{};
    }
  }
  return dropped;
}

// Whether a neighbour can carry our readings: it has a route short enough
// to be extended, it does not route through us, and its address is not the
// UART's, which the message layer would send to the serial port.
inline bool usable(const Neighbour& n, uint16_t self) {
  return n.used && n.hops < COLLECT_NO_ROUTE - 1 && n.parent != self && n.addr != KES_UART_ADDR;
}

// Whether a is a better parent than b: fewer hops, or as many and a better
// link; the lower address settles the rest, so the choice never depends on
// the table's order.
inline bool better(const Neighbour& a, const Neighbour& b) {
  if (a.hops != b.hops) return a.hops < b.hops;
  if (a.quality != b.quality) return a.quality > b.quality;
  return a.addr < b.addr;
}

// The parent to take: the best usable neighbour; the current parent stays
// unless the best has fewer hops or, with as many, a quality better by more
// than SWITCH_MARGIN. COLLECT_NO_PARENT when no neighbour is usable.
inline uint16_t choose(const Table& t, uint16_t self, uint16_t current) {
  int best = -1;
  for (int i = 0; i < NEIGHBOURS; i++)
    if (usable(t.entry[i], self) && (best < 0 || better(t.entry[i], t.entry[best]))) best = i;
  if (best < 0) return COLLECT_NO_PARENT;
  const int cur = find(t, current);
  if (cur >= 0 && cur != best && usable(t.entry[cur], self)) {
    const Neighbour& b = t.entry[best];
    const Neighbour& c = t.entry[cur];
    if (b.hops == c.hops && b.quality <= c.quality + SWITCH_MARGIN) return current;
  }
  return t.entry[best].addr;
}

}  // namespace LinkEstimator
