// Debug categories from DBG, and the two ways a line is printed.
#include <cstdlib>
#include <string>

#include "fixtures.h"
#include "platform/pc/dbg_categories.h"

using namespace lirra_test;

namespace {

struct DbgCase {
  const char* label;
  const char* value;  // null: DBG is not set
  KES_dbg_mode modes;
  const char* warnings;
};

const std::string kLong251 = std::string(251, ',') + "boot,led";  // "boot" ends at 255
const std::string kLong253 = std::string(253, ',') + "boot";      // cut to "bo"

// The label stands for the case in test listings, which must not change
// between builds.
void PrintTo(const DbgCase& c, std::ostream* os) { *os << c.label; }

class DbgVariable : public testing::TestWithParam<DbgCase> {};

}  // namespace

TEST_P(DbgVariable, SetsTheActiveCategories) {
  const DbgCase& c = GetParam();
  if (c.value == nullptr)
    unsetenv("DBG");
  else
    setenv("DBG", c.value, 1);
  dbg_modes = DBG_LED;  // start-up clears whatever was there
  testing::internal::CaptureStderr();
  dbg_init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
  EXPECT_EQ(dbg_modes, c.modes);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DbgVariable,
    testing::Values(
        DbgCase{"Unset", nullptr, DBG_ALL, ""}, DbgCase{"Empty", "", DBG_NONE, ""},
        DbgCase{"Boot", "boot", DBG_BOOT | DBG_ERROR, ""},
        DbgCase{"AllButMemory", "all,-simmem", ~(DBG_MEM | DBG_ERROR), ""},
        DbgCase{"CancelAlone", "-boot", DBG_NONE, ""},
        DbgCase{"WrongCase", "Boot", DBG_NONE, "Warning: Unknown debug option: \"Boot\"\n"},
        DbgCase{"Prefix", "boo", DBG_NONE, "Warning: Unknown debug option: \"boo\"\n"},
        DbgCase{"UnknownCancelled", "-Boot,led", DBG_LED | DBG_ERROR,
                "Warning: Unknown debug option: \"Boot\"\n"},
        DbgCase{"EmptyPieces", ",boot,,led,", DBG_BOOT | DBG_LED | DBG_ERROR, ""},
        DbgCase{"OddNames", "hardware,simmem,logger", DBG_HARD | DBG_MEM | DBG_LOG | DBG_ERROR, ""},
        DbgCase{"NoneAndError", "none,error", DBG_ERROR, ""},
        DbgCase{"CutAfter255", kLong251.c_str(), DBG_BOOT | DBG_ERROR, ""},
        DbgCase{"CutInsideName", kLong253.c_str(), DBG_NONE,
                "Warning: Unknown debug option: \"bo\"\n"}),
    [](const testing::TestParamInfo<DbgCase>& info) { return info.param.label; });

TEST(DbgHelp, ListsEveryNameInTableOrder) {
  StdoutCapture out;
  out.start();
  dbg_help();
  EXPECT_EQ(out.text(),
            "Known dbg modes: all, boot, clock, task, sched, sensor, led, crypto, route, am, crc, "
            "packet, encode, radio, logger, adc, i2c, uart, prog, sounder, time, sim, queue, "
            "simradio, hardware, simmem, usr1, usr2, usr3, temp, error, none\n");
}

TEST(DbgOutput, DbgHasTheNodePrefixAndDbgClearHasNone) {
  setup_sim(8, DBG_LED | DBG_SIM);
  kes_switch_to_node(7);
  StdoutCapture out;
  out.start();
  dbg(DBG_LED, "LEDS: Red on.\n");
  dbg_clear(DBG_SIM, "SIM: event queue initialized.\n");
  dbg(DBG_BOOT | DBG_LED, "%s %i\n", "two", 2);  // any active category prints
  dbg(DBG_RADIO, "RFM: not printed\n");
  dbg_clear(DBG_BOOT, "not printed\n");
  EXPECT_EQ(out.text(),
            "7: LEDS: Red on.\n"
            "SIM: event queue initialized.\n"
            "7: two 2\n");
}

TEST(DbgOutput, InactiveCategoryEvaluatesNoArgument) {
  setup_sim(1, DBG_LED);
  int evaluated = 0;
  StdoutCapture out;
  out.start();
  dbg(DBG_CLOCK, "%i\n", ++evaluated);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(evaluated, 0);
}
