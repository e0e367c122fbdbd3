// Reading the command line's numbers, and the paced loop's sleep.
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/pc/Lirra.h"

namespace {

constexpr int64_t kTicks = TICKS_PER_SECOND;

// The options of a command line "lirra OPTION 5"; names in the settings
// point into it until the next call.
Lirra::Settings parse(const std::string& option) {
  static std::vector<std::string> words;
  words = {"lirra", option, "5"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  return Lirra::parse_options(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, TimeLimitMeansWhatItSays) {
  struct Case {
    const char* option;
    uint64_t ticks;
  };
  const Case cases[] = {
      {"-t=5", 5 * kTicks},
      {"-t=+7", 7 * kTicks},
      {"-t=007", 7 * kTicks},
      {"-t=0", 0},
      {"-t=-3", 0},
      {"-t=2147483648", 2147483648ULL * kTicks},
      {"-t=4294967297", 4294967297ULL * kTicks},
      {"-t=-4294967297", 0},
      // More seconds than 64 bits of ticks hold: the longest time there is.
      {"-t=99999999999999", INT64_MAX},
      {"-t=999999999999999999999999", INT64_MAX},
      {"-t=99999999999999.5", INT64_MAX},
      // Fractions of a second, in whole ticks rounded down; a positive limit
      // shorter than a tick is one tick, never no limit.
      {"-t=0.5", kTicks / 2},
      {"-t=.25", kTicks / 4},
      {"-t=7.", 7 * kTicks},
      {"-t=1.00000025", kTicks + 1},
      {"-t=1.00000049999", kTicks + 1},
      {"-t=2.99999999999", 3 * kTicks - 1},
      {"-t=0.00000001", 1},
      {"-t=0.000000000001", 1},
      {"-t=0.0", 0},
      {"-t=-0.5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.option).max_run_time, c.ticks) << c.option;
}

TEST(CommandLine, WholeNumbersMeanWhatTheySay) {
  struct Case {
    const char* option;
    long long start_interval;
    long long num_nodes_start;
  };
  const Case cases[] = {
      {"-b=3", 3, -1},
      {"-b=+0", 0, -1},
      {"-b=-2", -2, -1},
      // Longer than any boot window.
      {"-b=99999999999999999999", INT64_MAX, -1},
      {"-s=0", 10, 0},
      {"-s=0003", 10, 3},
      {"-s=-1", 10, -1},
      // More than the count: every node.
      {"-s=4294967297", 10, 4294967297},
  };
  for (const Case& c : cases) {
    const Lirra::Settings s = parse(c.option);
    EXPECT_EQ(s.start_interval, c.start_interval) << c.option;
    EXPECT_EQ(s.num_nodes_start, c.num_nodes_start) << c.option;
  }
}

TEST(CommandLine, EepromFileUnderEitherName) {
  EXPECT_STREQ(parse("-e=nodes.eeprom").eeprom_name, "nodes.eeprom");  // as the help says
  EXPECT_STREQ(parse("-ef=nodes.eeprom").eeprom_name, "nodes.eeprom");
}

// A number misread as far as it goes ran for ever (-t=abc), for a second
// (-t=1e3) or booted nothing (-s=all): anything but a number in full is
// refused with the text as given.
TEST(CommandLineDeathTest, NumberThatIsNotOneInFullIsRefused) {
  struct Case {
    const char* option;
    const char* message;
  };
  const Case cases[] = {
      {"-t=abc", "time limit: abc"},
      {"-t=1e3", "time limit: 1e3"},
      {"-t=", "time limit: "},
      {"-t=.", "time limit: ."},
      {"-t=-", "time limit: -"},
      {"-t=1.5.2", "time limit: 1.5.2"},
      {"-t=10s", "time limit: 10s"},
      {"-t= 5", "time limit:  5"},
      {"-t=5 ", "time limit: 5 "},
      {"-t=1,5", "time limit: 1,5"},
      {"-t=0x10", "time limit: 0x10"},
      {"-t=inf", "time limit: inf"},
      {"-b=", "boot interval: "},
      {"-b=1.5", "boot interval: 1.5"},
      {"-b=ten", "boot interval: ten"},
      {"-b=1e1", "boot interval: 1e1"},
      {"-s=", "number of nodes to boot: "},
      {"-s=all", "number of nodes to boot: all"},
      {"-s=2.5", "number of nodes to boot: 2.5"},
      {"-s=+", "number of nodes to boot: +"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(parse(c.option), testing::ExitedWithCode(255),
                testing::Eq(std::string("SIM: Invalid ") + c.message + ".\n"))
        << c.option;
  }
}

TEST(CommandLine, FiniteRatesAreAccepted) {
  struct Case {
    const char* text;
    double rate;
  };
  for (const Case& c : {Case{"1e300", 1e300}, Case{"1e-300", 1e-300}, Case{"16", 16.0},
                        Case{"0.5", 0.5}, Case{".5", 0.5}, Case{"+2", 2.0}}) {
    const Lirra::Settings s = parse(std::string("-l=") + c.text);
    EXPECT_EQ(s.rate_limited, 1);
    EXPECT_EQ(s.rate_value, c.rate) << c.text;
  }
}

TEST(CommandLineDeathTest, RateThatIsNotAFinitePositiveNumberIsRefused) {
  for (const char* rate : {"inf", "-inf", "infinity", "1e400", "nan", "0", "-1", "abc", "", "0.5x",
                           "1,5", " 2", "2 ", "2e"}) {
    EXPECT_EXIT(parse(std::string("-l=") + rate), testing::ExitedWithCode(255),
                std::string("^SIM: Invalid rate constant: ") + rate + "\\.\n$")
        << rate;
  }
}

TEST(CommandLine, NodeCountWithinTheTables) {
  struct Case {
    const char* text;
    int count;
  };
  for (const Case& c : {Case{"1000", 1000}, Case{"+5", 5}, Case{"0001000", 1000}})
    EXPECT_EQ(Lirra::read_node_count("lirra", c.text), c.count) << c.text;
}

TEST(CommandLineDeathTest, NodeCountBeyondTheTablesIsRefusedWithItsValue) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"1001", "1001"},
      {"4294967297", "4294967297"},  // 2^32 + 1, which a 32-bit count reads as 1
      {"99999999999", "99999999999"},
      {"+0099999999999999999999999999", "99999999999999999999999999"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(Lirra::read_node_count("lirra", c.text), testing::ExitedWithCode(255),
                std::string("^Lirra: I am compiled for maximum of 1000 nodes and you have "
                            "specified ") +
                    c.shown + " nodes\\.\nLirra: Exiting\\.\\.\\.\n$")
        << c.text;
  }
  for (const char* refused :
       {"0", "-4294967295", "-99999999999999999999", "x", "1e3", "5x", "5.0", " 5", ""})
    EXPECT_EXIT(Lirra::read_node_count("lirra", refused), testing::ExitedWithCode(255),
                "^Usage: lirra ")
        << refused;
}

TEST(PacedLoop, SleepsTheLeadDividedByTheRate) {
  struct Case {
    int64_t elapsed_micros;
    int64_t sim_time;
    double rate;
    int64_t sleep_micros;
  };
  const Case cases[] = {
      {0, kTicks, 1.0, 1000000},    // a simulated second ahead at real time
      {0, kTicks, 16.0, 62500},     // ... and at 16 times real time
      {0, kTicks, 0.5, 2000000},    // ... and at half speed
      {250000, kTicks, 2.0, 250000},  // half of it already allowed
      {1000000, kTicks, 1.0, 0},    // on time
      {2000000, kTicks, 1.0, 0},    // behind
      {0, 10000, 1.0, 0},           // a lead of 10,000 ticks or less is not slept
      {0, 10001, 1.0, 2500},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Lirra::pace_delay_micros(c.elapsed_micros, c.sim_time, c.rate), c.sleep_micros)
        << c.elapsed_micros << " us, " << c.sim_time << " ticks, rate " << c.rate;
}

TEST(PacedLoop, ExtremeRatesAndTimesGiveAnUsableSleep) {
  // A huge rate is never ahead; a tiny one sleeps long, but for a time that
  // fits in 64 bits, whatever the run length.
  for (int64_t elapsed : {int64_t{0}, int64_t{1}, int64_t{1} << 40, INT64_MAX / 2}) {
    for (int64_t sim_time : {int64_t{0}, int64_t{20000}, kTicks, INT64_MAX}) {
      EXPECT_EQ(Lirra::pace_delay_micros(elapsed, sim_time, 1e300), 0);
      EXPECT_EQ(Lirra::pace_delay_micros(elapsed, sim_time, 1.7e308), 0);
      const int64_t tiny = Lirra::pace_delay_micros(elapsed, sim_time, 1e-300);
      EXPECT_GE(tiny, 0);
      if (elapsed == 0 && sim_time > 10000) {
        EXPECT_GT(tiny, 0);
      }
    }
  }
}

}  // namespace
