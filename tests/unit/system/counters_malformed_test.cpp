// A counter name with a character a CSV column or a plot label would trip on.
#include <gtest/gtest.h>

#include <string>

#include "system/Counters.h"

namespace {

Counters::Counter spaced{"mean latency"};

TEST(CounterNamesTest, AMalformedNameIsFound) {
  ASSERT_NE(Counters::bad_name(), nullptr);
  EXPECT_EQ(std::string(Counters::bad_name()), "mean latency");
}

}  // namespace
