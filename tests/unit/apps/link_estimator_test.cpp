// The collection tree's neighbour table: the link estimate from beacon
// sequence numbers, the aging of silent neighbours and the parent choice.
#include <gtest/gtest.h>

#include "apps/collect/LinkEstimator.h"

using namespace LinkEstimator;

namespace {

constexpr uint16_t kSelf = 9;

CollectBeacon beacon(uint16_t source, uint16_t seqno, uint8_t hops, uint16_t parent = 0) {
  return CollectBeacon{source, seqno, parent, hops, 0};
}

// A neighbour whose beacons 0, step, 2 step... up to `last` arrived.
void hear_every(Table& t, uint16_t source, int step, int last, uint8_t hops) {
  for (int s = 0; s <= last; s += step)
    heard(t, beacon(source, static_cast<uint16_t>(s), hops), COLLECT_NO_PARENT);
}

}  // namespace

TEST(LinkEstimate, QualityFollowsTheShareOfBeaconsThatArrive) {
  struct Case {
    int step;         // every step-th beacon arrives
    uint8_t quality;  // after beacons 0..24
  };
  // Windows of 4 expected beacons, each blended half and half into the
  // quality, which starts at 128 when the first beacon arrives.
  const Case cases[] = {{1, 254}, {2, 127}, {4, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    Table t{};
    hear_every(t, 3, c.step, 24, 1);
    const int i = find(t, 3);
    ASSERT_GE(i, 0);
    EXPECT_NEAR(t.entry[i].quality, c.quality, 2);
  }
}

TEST(LinkEstimate, RepeatedBeaconCountsOnceAndARestartStartsAgain) {
  Table t{};
  hear_every(t, 3, 1, 2, 1);
  heard(t, beacon(3, 2, 1), COLLECT_NO_PARENT);  // the same beacon again
  const Neighbour& n = t.entry[find(t, 3)];
  EXPECT_EQ(n.received, 3);
  EXPECT_EQ(n.expected, 3);
  // A jump far beyond the window: a restarted node, whose beacons count anew.
  heard(t, beacon(3, 1000, 2), COLLECT_NO_PARENT);
  EXPECT_EQ(n.received, 1);
  EXPECT_EQ(n.expected, 1);
  EXPECT_EQ(n.hops, 2);
  // Sequence numbers wrap.
  Table w{};
  heard(w, beacon(4, 0xFFFF, 1), COLLECT_NO_PARENT);
  heard(w, beacon(4, 1, 1), COLLECT_NO_PARENT);
  EXPECT_EQ(w.entry[find(w, 4)].expected, 3);
}

TEST(LinkEstimate, SilentNeighbourIsDroppedAfterTheTimeout) {
  Table t{};
  heard(t, beacon(3, 0, 1), COLLECT_NO_PARENT);
  heard(t, beacon(4, 0, 1), COLLECT_NO_PARENT);
  for (int period = 1; period <= NEIGHBOUR_TIMEOUT; period++) {
    EXPECT_FALSE(age(t, 3));
    heard(t, beacon(4, static_cast<uint16_t>(period), 1), COLLECT_NO_PARENT);
  }
  EXPECT_TRUE(age(t, 3));  // the parent went
  EXPECT_EQ(find(t, 3), -1);
  EXPECT_GE(find(t, 4), 0);
}

TEST(LinkEstimate, FullTableMakesRoomByTheLongestUnheardButNeverTheParent) {
  Table t{};
  for (uint16_t a = 1; a <= NEIGHBOURS; a++) heard(t, beacon(a, 0, 1), COLLECT_NO_PARENT);
  age(t, 1);
  for (uint16_t a = 3; a <= NEIGHBOURS; a++) heard(t, beacon(a, 1, 1), COLLECT_NO_PARENT);
  // 1 and 2 are the longest unheard; 1 is the parent.
  EXPECT_GE(heard(t, beacon(50, 0, 1), 1), 0);
  EXPECT_GE(find(t, 1), 0);
  EXPECT_EQ(find(t, 2), -1);
  EXPECT_GE(find(t, 50), 0);
}

TEST(ParentChoice, Cases) {
  struct Nb {
    uint16_t addr;
    uint8_t hops;
    uint8_t quality;
    uint16_t parent;
  };
  struct Case {
    const char* what;
    std::vector<Nb> table;
    uint16_t current;
    uint16_t chosen;
  };
  const Case cases[] = {
      {"nobody", {}, COLLECT_NO_PARENT, COLLECT_NO_PARENT},
      {"fewest hops wins over a better link", {{3, 2, 250, 0}, {4, 1, 100, 0}}, 3, 4},
      {"as many hops: the better link", {{3, 1, 100, 0}, {4, 1, 200, 0}}, COLLECT_NO_PARENT, 4},
      {"as many hops and as good: the lower address",
       {{5, 1, 200, 0}, {4, 1, 200, 0}},
       COLLECT_NO_PARENT,
       4},
      {"the parent stays against a link only a little better",
       {{3, 1, 180, 0}, {4, 1, 200, 0}},
       3,
       3},
      {"the parent goes for a link much better", {{3, 1, 100, 0}, {4, 1, 200, 0}}, 3, 4},
      {"no route is no parent",
       {{3, COLLECT_NO_ROUTE, 250, 0}},
       COLLECT_NO_PARENT,
       COLLECT_NO_PARENT},
      {"a neighbour routing through us is not taken",
       {{3, 1, 250, kSelf}, {4, 2, 10, 0}},
       COLLECT_NO_PARENT,
       4},
      {"the UART's address is not taken",
       {{KES_UART_ADDR, 1, 250, 0}},
       COLLECT_NO_PARENT,
       COLLECT_NO_PARENT},
      {"a parent no longer usable is left", {{3, 1, 250, kSelf}, {4, 3, 10, 0}}, 3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Table t{};
    int i = 0;
    for (const Nb& n : c.table)
      t.entry[i++] = Neighbour{n.addr, 0, n.parent, 1, n.hops, n.quality, 0, 0, 0};
    EXPECT_EQ(choose(t, kSelf, c.current), c.chosen);
  }
}
