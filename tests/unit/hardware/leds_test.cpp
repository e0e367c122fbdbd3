// I/O registers, port accesses and the LEDs on top of them.
#include <cstring>
#include <string>

#include "fixtures.h"
#include "platform/pc/hardware/hardware.h"
#include "platform/pc/hardware/hardware.lirra.h"
#include "system/LedsC.h"

using namespace lirra_test;

TEST(Hardware, InitVisitsEveryNodeAndLeavesTheLastCurrent) {
  setup_sim(8, DBG_HARD);
  init_hardware();
  EXPECT_EQ(kes_state.current_node, 7);
  EXPECT_EQ(KESH_pc_hardware.status_register, -1);
  StdoutCapture out;
  out.start();
  EXPECT_EQ(inp_emulate(0), 0xFF);  // the status register, read silently
  EXPECT_EQ(inp_emulate(18), 0xFF);
  EXPECT_EQ(out.text(), "7: inp(18)\n");
}

TEST(Hardware, InputPortZeroReadsTheStatusRegister) {
  setup_sim(1);
  EXPECT_EQ(inp_emulate(0), 0);  // before start-up
  KESH_pc_hardware.status_register = 0x12;
  EXPECT_EQ(inp_emulate(0), 0x12);
}

TEST(Hardware, SetBitSelectsTheRegisterByPort) {
  struct Case {
    uint8_t port;
    int8_t KESH_pc_hardware_t::*reg;
  };
  const Case cases[] = {
      {0x00, &KESH_pc_hardware_t::status_register},  {0x34, &KESH_pc_hardware_t::register_A},
      {0x37, &KESH_pc_hardware_t::register_B},       {0x40, &KESH_pc_hardware_t::register_C},
      {0x43, &KESH_pc_hardware_t::register_D},       {0x70, &KESH_pc_hardware_t::register_E},
      {0x39, &KESH_pc_hardware_t::register_default}, {0xFF, &KESH_pc_hardware_t::register_default},
  };
  setup_sim(1, DBG_HARD);
  for (const Case& c : cases) {
    KESH_pc_hardware = {};
    StdoutCapture out;
    out.start();
    EXPECT_EQ(set_io_bit(c.port, 2), 4);
    EXPECT_EQ(set_io_bit(c.port, 7), static_cast<int8_t>(0x84));  // sign-extended
    EXPECT_EQ(out.text(), "0: Set bit 2 of port " + std::to_string(c.port) +
                              "\n0: Set bit 7 of port " + std::to_string(c.port) + "\n");
    EXPECT_EQ(KESH_pc_hardware.*c.reg, static_cast<int8_t>(0x84)) << int(c.port);
    KESH_pc_hardware.*c.reg = 0;
    const KESH_pc_hardware_t zero{};
    EXPECT_EQ(memcmp(&KESH_pc_hardware, &zero, sizeof zero), 0) << int(c.port);
  }
}

TEST(Hardware, ClearBitOnlyTraces) {
  setup_sim(1, DBG_HARD);
  KESH_pc_hardware.register_B = 0x0F;
  StdoutCapture out;
  out.start();
  EXPECT_EQ(clear_io_bit(0x37, 3), 255);
  EXPECT_EQ(out.text(), "0: Clear bit 3 of port 55\n");
  EXPECT_EQ(KESH_pc_hardware.register_B, 0x0F);
}

// Every pin function is one bit of one port; only the set ones change a
// register.
TEST(Hardware, PinFunctionsDriveTheirPortBits) {
  const struct {
    void (*pin)();
    const char* line;
  } cases[] = {
      {KESH_SET_RED_LED_PIN, "0: Set bit 2 of port 52\n"},
      {KESH_CLR_RED_LED_PIN, "0: Clear bit 2 of port 52\n"},
      {KESH_SET_YELLOW_LED_PIN, "0: Set bit 0 of port 52\n"},
      {KESH_CLR_YELLOW_LED_PIN, "0: Clear bit 0 of port 52\n"},
      {KESH_SET_GREEN_LED_PIN, "0: Set bit 1 of port 52\n"},
      {KESH_CLR_GREEN_LED_PIN, "0: Clear bit 1 of port 52\n"},
      {KESH_CLR_RFM_TXD_PIN, "0: Clear bit 3 of port 55\n"},
      {KESH_MAKE_RFM_TXD_INPUT, "0: Clear bit 3 of port 57\n"},
      {KESH_SET_RFM_CTL0_PIN, "0: Set bit 7 of port 67\n"},
      {KESH_CLR_RFM_CTL0_PIN, "0: Clear bit 7 of port 67\n"},
      {KESH_SET_RFM_CTL1_PIN, "0: Set bit 6 of port 67\n"},
  };
  setup_sim(1, DBG_HARD);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    StdoutCapture out;
    out.start();
    c.pin();
    EXPECT_EQ(out.text(), c.line);
  }
  EXPECT_EQ(KESH_pc_hardware.register_A, 0x07);
  EXPECT_EQ(KESH_pc_hardware.register_D, static_cast<int8_t>(0xC0));
  EXPECT_EQ(KESH_pc_hardware.register_default, 0);
}

namespace {

struct LedCase {
  const char* label;
  result_t (*command)();
  uint8_t before, after;
  const char* lines;  // with DBG_LED and DBG_HARD, node 1 current
};

void PrintTo(const LedCase& c, std::ostream* os) { *os << c.label; }

class LedCommands : public testing::TestWithParam<LedCase> {};

}  // namespace

TEST_P(LedCommands, PrintDriveThePinAndTrackTheState) {
  const LedCase& c = GetParam();
  setup_sim(2, DBG_LED | DBG_HARD);
  kes_switch_to_node(1);
  LedsC::state.of(0).ledsOn = 0x55;
  LedsC::state.of(1).ledsOn = c.before;
  StdoutCapture out;
  out.start();
  EXPECT_EQ(c.command(), SUCCESS);
  EXPECT_EQ(out.text(), c.lines);
  EXPECT_EQ(LedsC::state.of(1).ledsOn, c.after);
  EXPECT_EQ(LedsC::state.of(0).ledsOn, 0x55);
}

// Active low: on clears the pin, off sets it. The line is printed even when
// nothing changes.
INSTANTIATE_TEST_SUITE_P(
    Commands, LedCommands,
    testing::Values(LedCase{"RedOn", LedsC::Leds::redOn, 0, 1,
                            "1: LEDS: Red on.\n1: Clear bit 2 of port 52\n"},
                    LedCase{"RedOnAgain", LedsC::Leds::redOn, 1, 1,
                            "1: LEDS: Red on.\n1: Clear bit 2 of port 52\n"},
                    LedCase{"RedOff", LedsC::Leds::redOff, 7, 6,
                            "1: LEDS: Red off.\n1: Set bit 2 of port 52\n"},
                    LedCase{"GreenOn", LedsC::Leds::greenOn, 1, 3,
                            "1: LEDS: Green on.\n1: Clear bit 1 of port 52\n"},
                    LedCase{"GreenOff", LedsC::Leds::greenOff, 7, 5,
                            "1: LEDS: Green off.\n1: Set bit 1 of port 52\n"},
                    LedCase{"YellowOn", LedsC::Leds::yellowOn, 0, 4,
                            "1: LEDS: Yellow on.\n1: Clear bit 0 of port 52\n"},
                    LedCase{"YellowOff", LedsC::Leds::yellowOff, 7, 3,
                            "1: LEDS: Yellow off.\n1: Set bit 0 of port 52\n"},
                    LedCase{"YellowOffAlreadyOff", LedsC::Leds::yellowOff, 0, 0,
                            "1: LEDS: Yellow off.\n1: Set bit 0 of port 52\n"}),
    [](const testing::TestParamInfo<LedCase>& info) { return info.param.label; });

TEST(Leds, InitClearsTheStateAndSetsRedYellowGreen) {
  setup_sim(1, DBG_BOOT | DBG_HARD);
  LedsC::Leds::redOn();
  LedsC::Leds::greenOn();
  EXPECT_EQ(LedsC::state->ledsOn, 3);
  StdoutCapture out;
  out.start();
  EXPECT_EQ(LedsC::Leds::init(), SUCCESS);
  EXPECT_EQ(out.text(),
            "0: LEDS: initialized.\n"
            "0: Set bit 2 of port 52\n"
            "0: Set bit 0 of port 52\n"
            "0: Set bit 1 of port 52\n");
  EXPECT_EQ(LedsC::state->ledsOn, 0);
  EXPECT_EQ(KESH_pc_hardware.register_A, 7);
}

TEST(Leds, CommandLinesNeedTheLedCategory) {
  setup_sim(1, DBG_BOOT);
  StdoutCapture out;
  out.start();
  LedsC::Leds::redOn();
  LedsC::Leds::init();
  EXPECT_EQ(out.text(), "0: LEDS: initialized.\n");
}
