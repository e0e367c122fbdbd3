// Booting, starting and stopping nodes, and the current node they leave.
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/hardware/HPLClock.h"
#include "platform/pc/models/rfm_model.h"
#include "system/LedsC.h"
#include "system/TimerM.h"
#include "system/sched.h"

using namespace lirra_test;

namespace {

std::vector<int> task_nodes;  // current node seen by each recorded task
void record_node_task() { task_nodes.push_back(kes_state.current_node); }

int cleanups = 0;
void count_cleanup(event_t*) { cleanups++; }

// Module state left over from an earlier life of the node.
void dirty(int node) {
  LedsC::state.of(node).ledsOn = 7;
  HPLClock::state.of(node).mscale = 5;
  TimerM::State& t = TimerM::state.of(node);
  t.mState = 3;
  t.mInterval = 17;
  t.queue_size = 2;
  t.queue[1] = 2;
  t.mTimerList[2] = {1, 99, 42};
}

// Fields that the node's own start-up leaves as the reset made them.
void expect_reset(int node) {
  const TimerM::State& t = TimerM::state.of(node);
  EXPECT_EQ(LedsC::state.of(node).ledsOn, 0);
  EXPECT_EQ(t.queue[1], 0);
  EXPECT_EQ(t.mTimerList[2].type, 0);
  EXPECT_EQ(t.mTimerList[2].ticks, 0);
  EXPECT_EQ(t.mTimerList[2].ticksLeft, 0);
}

void stop_node_3(event_t*, KES_state_t*) {
  lirra_stop_mote(3);
  KES_post(record_node_task);
}

}  // namespace

TEST(NodeLifecycle, BootEventStartsTheNode) {
  setup_sim(5, DBG_BOOT);
  dirty(4);
  dirty(3);
  event_t boot{12345678, 4, 1, nullptr, event_boot_handle, count_cleanup, nullptr};
  queue_insert_event(&kes_state.queue, &boot);
  // Anything pending when the node starts runs before the handler returns,
  // in the started node's context.
  ASSERT_TRUE(KES_post(record_node_task));

  StdoutCapture out;
  out.start();
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  const std::string printed = out.text();
  const std::string boot_line = "4: BOOT: Mote booting at time 0:0:3.08641950.\n";
  EXPECT_EQ(printed.substr(0, boot_line.size()), boot_line);
  EXPECT_NE(printed.find("4: LEDS: initialized.\n"), std::string::npos) << printed;

  EXPECT_FALSE(KESH_run_next_task());
  EXPECT_EQ(task_nodes, std::vector<int>{4});
  EXPECT_TRUE(kes_state.moteOn[4]);
  EXPECT_EQ(kes_state.current_node, 4);
  EXPECT_EQ(KES_LOCAL_ADDRESS, 4);
  EXPECT_EQ(kes_state.node_state[4].time, 12345678);
  EXPECT_EQ(kes_state.node_state[4].pot_setting, 73);
  expect_reset(4);
  EXPECT_EQ(LedsC::state.of(3).ledsOn, 7);  // only the started node is reset
  EXPECT_EQ(TimerM::state.of(3).mTimerList[2].ticks, 99);
  EXPECT_EQ(cleanups, 0);  // the boot event is never released
}

TEST(NodeLifecycle, InitialiseNodeZeroesItsModuleState) {
  setup_sim(2);
  dirty(1);
  lirra_initialise_node(1);
  EXPECT_EQ(LedsC::state.of(1).ledsOn, 0);
  EXPECT_EQ(HPLClock::state.of(1).mscale, 0);
  const TimerM::State& t = TimerM::state.of(1);
  EXPECT_EQ(t.mState, 0u);
  EXPECT_EQ(t.mInterval, 0);
  EXPECT_EQ(t.queue_size, 0);
  expect_reset(1);
}

TEST(NodeLifecycle, StartingARunningOrMissingNodeChangesNothing) {
  setup_sim(5, DBG_ALL);
  kes_state.kes_time = 100;
  lirra_start_mote(2);
  dirty(2);
  kes_switch_to_node(0);
  kes_state.kes_time = 900;

  StdoutCapture out;
  out.start();
  lirra_start_mote(2);
  lirra_start_mote(5);
  lirra_start_mote(999);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(LedsC::state.of(2).ledsOn, 7);
  EXPECT_EQ(kes_state.node_state[2].time, 100);
  EXPECT_FALSE(kes_state.moteOn[5]);
  EXPECT_EQ(kes_state.node_state[5].pot_setting, 0);
  EXPECT_EQ(kes_state.current_node, 0);
  EXPECT_EQ(KES_LOCAL_ADDRESS, 0);
}

TEST(NodeLifecycle, StoppingANodeThatIsOffChangesNothing) {
  setup_sim(5, DBG_ALL);
  kes_switch_to_node(0);
  kes_state.node_state[1].time = 55;
  kes_state.kes_time = 900;
  StdoutCapture out;
  out.start();
  lirra_stop_mote(1);
  lirra_stop_mote(5);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(kes_state.node_state[1].time, 55);
  EXPECT_EQ(kes_state.current_node, 0);
  EXPECT_EQ(KES_LOCAL_ADDRESS, 0);
}

TEST(NodeLifecycle, StopAndRestartBeginFromZeroState) {
  setup_sim(3);
  // A stop takes the node's bit off the air, which needs a channel.
  kes_state.rfm = create_simple_model();
  kes_state.rfm->init();
  kes_state.kes_time = 100;
  lirra_start_mote(1);
  dirty(1);
  kes_switch_to_node(0);
  kes_state.kes_time = 200;
  lirra_stop_mote(1);
  EXPECT_FALSE(kes_state.moteOn[1]);
  EXPECT_EQ(kes_state.current_node, 1);
  EXPECT_EQ(KES_LOCAL_ADDRESS, 1);
  EXPECT_EQ(kes_state.node_state[1].time, 200);
  EXPECT_EQ(LedsC::state.of(1).ledsOn, 7);  // stopping resets nothing

  kes_state.kes_time = 300;
  lirra_start_mote(1);
  EXPECT_TRUE(kes_state.moteOn[1]);
  EXPECT_EQ(kes_state.node_state[1].time, 300);
  EXPECT_EQ(kes_state.node_state[1].pot_setting, 73);
  expect_reset(1);
}

TEST(NodeLifecycle, NodeStoppedByAnotherNodesHandlerStaysCurrent) {
  setup_sim(6);
  // Started nodes run their radios, which need a channel.
  kes_state.rfm = create_simple_model();
  kes_state.rfm->init();
  lirra_start_mote(3);
  lirra_start_mote(5);
  // Before the first channel sample of the started nodes, 200 ticks in.
  event_t ev{100, 5, 0, nullptr, stop_node_3, nullptr, nullptr};
  queue_insert_event(&kes_state.queue, &ev);
  ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_FALSE(kes_state.moteOn[3]);
  EXPECT_EQ(kes_state.current_node, 3);
  EXPECT_EQ(KES_LOCAL_ADDRESS, 3);
  run_until(100);  // the handler's task runs for node 3
  EXPECT_EQ(task_nodes, std::vector<int>{3});
}
