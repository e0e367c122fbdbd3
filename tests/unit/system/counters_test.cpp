// Application counters: what each kind writes for a node, crediting another
// node, and the names refused at start-up.
#include "system/Counters.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures.h"

namespace {

Counters::Counter sum{"t_sum"};
Counters::Counter when{"t_when", Counters::Kind::time};
Counters::Counter avg{"t_avg", Counters::Kind::mean};

std::string text(const Counters::Counter& c, int node) {
  char buf[64];
  c.format(node, buf, sizeof buf);
  return buf;
}

TEST(CountersTest, EachKindWritesItsValueForTheNodeItWasBumpedOn) {
  lirra_test::setup_sim(3);
  kes_switch_to_node(1);
  sum.add();
  sum.add(4);
  kes_state.kes_time = 4000001;  // one tick past a second
  when.mark();
  kes_state.kes_time = 2 * 4000000;
  when.mark();  // the last mark counts
  avg.sample(1);
  avg.sample(2);
  kes_switch_to_node(2);
  sum.add_for(0, 7);
  avg.sample_for(0, -3);
  sum.add_for(KESNODES, 1);  // beyond the table: ignored
  avg.sample_for(-1, 1);
  EXPECT_EQ(text(sum, 1), "5");
  EXPECT_EQ(text(when, 1), "2.00000000");
  EXPECT_EQ(text(avg, 1), "1.500000");
  EXPECT_EQ(text(sum, 0), "7");
  EXPECT_EQ(text(avg, 0), "-3.000000");
  // Never marked or sampled: empty, not zero.
  EXPECT_EQ(text(sum, 2), "0");
  EXPECT_EQ(text(when, 2), "");
  EXPECT_EQ(text(avg, 2), "");
}

TEST(CountersTest, ColumnsComeInTheOrderOfTheNames) {
  std::string previous;
  bool found = false;
  for (int i = 0; i < Counters::count(); i++) {
    const std::string name = Counters::at(i).name();
    EXPECT_LT(previous, name);
    previous = name;
    found = found || name == "t_avg";
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(Counters::bad_name(), nullptr);
}

}  // namespace
