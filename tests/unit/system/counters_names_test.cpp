// Counter names that a run with -stats= refuses: a name taken twice, and
// one that would not be a plain CSV column.
#include <gtest/gtest.h>

#include <string>

#include "system/Counters.h"

namespace {

Counters::Counter first{"twice"};
Counters::Counter second{"twice"};

TEST(CounterNamesTest, ANameTakenTwiceIsFound) {
  ASSERT_NE(Counters::bad_name(), nullptr);
  EXPECT_EQ(std::string(Counters::bad_name()), "twice");
}

}  // namespace
