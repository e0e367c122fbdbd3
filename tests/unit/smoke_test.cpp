/*
 * Gives node 4 nonzero LED state before starting it, so the zero afterwards shows that the start
 * itself reset the node.
 */
#include "fixtures.h"
#include "platform/pc/Lirra.h"
#include "system/LedsC.h"

using namespace lirra_test;

TEST(NodeLifecycle, StartResetsAndRunsInit) {
  setup_sim(5, DBG_BOOT);
  LedsC::state.of(4).ledsOn = 7;
  StdoutCapture out;
  out.start();
  lirra_start_mote(4);
  EXPECT_EQ(out.text(), "4: LEDS: initialized.\n");
  EXPECT_EQ(LedsC::state.of(4).ledsOn, 0);
  EXPECT_TRUE(kes_state.moteOn[4]);
  EXPECT_EQ(kes_state.node_state[4].pot_setting, 73);
}
