// Simulated times as text: h:m:s and eight digits of hundred-millionths.
#include <cstring>

#include "fixtures.h"
#include "platform/pc/sim_state.h"

namespace {

constexpr int64_t kSecond = 4000000;

struct TimeText {
  int64_t ticks;
  const char* text;
};

void PrintTo(const TimeText& c, std::ostream* os) { *os << c.ticks << " ticks"; }

class TimeTexts : public testing::TestWithParam<TimeText> {};

}  // namespace

TEST_P(TimeTexts, PrintOtherTime) {
  char buf[128];
  const TimeText& c = GetParam();
  EXPECT_EQ(printOtherTime(buf, sizeof buf, c.ticks), static_cast<int>(strlen(c.text)));
  EXPECT_STREQ(buf, c.text);
}

TEST_P(TimeTexts, PrintTimeUsesTheSimulatedTime) {
  char buf[128];
  const TimeText& c = GetParam();
  kes_state.kes_time = c.ticks;
  EXPECT_EQ(printTime(buf, sizeof buf), static_cast<int>(strlen(c.text)));
  EXPECT_STREQ(buf, c.text);
}

INSTANTIATE_TEST_SUITE_P(Ticks, TimeTexts,
                         testing::Values(TimeText{0, "0:0:0.00000000"},
                                         TimeText{1, "0:0:0.00000025"},
                                         TimeText{kSecond, "0:0:1.00000000"},
                                         TimeText{kSecond + 1, "0:0:1.00000025"},
                                         TimeText{10 * kSecond - 1, "0:0:9.99999975"},
                                         TimeText{3599 * kSecond + 3999999, "0:59:59.99999975"},
                                         TimeText{3600 * kSecond, "1:0:0.00000000"},
                                         TimeText{5400 * kSecond + kSecond / 2, "1:30:0.50000000"},
                                         TimeText{25 * 3600 * kSecond + 7, "25:0:0.00000175"}),
                         [](const testing::TestParamInfo<TimeText>& info) {
                           return "Ticks" + std::to_string(info.param.ticks);
                         });

TEST(TimeText, ShortBufferIsTruncatedAndTheFullLengthReturned) {
  char buf[5];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(printOtherTime(buf, sizeof buf, 21602000000), 15);  // "1:30:0.50000000"
  EXPECT_STREQ(buf, "1:30");
}
