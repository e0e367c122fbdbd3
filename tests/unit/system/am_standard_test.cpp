// The active-message layer on one node of a small cell, under the real
// application: sends go to the UART or the radio by address, one at a time;
// received packets are filtered and reach the receiver of their type.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>

#include "apps/lirra/IntToRfmM.h"
#include "apps/lirra/RfmToIntM.h"
#include "fixtures.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "system/AMStandard.h"
#include "system/sched.h"

using namespace lirra_test;

namespace {

constexpr uint8_t kOtherType = 9;  // a type without a handler

void drain_tasks() {
  while (KESH_run_next_task()) {
  }
}

// A received packet carrying session number 2 from node 0.
KES_Msg session_packet(uint16_t addr) {
  KES_Msg m{};
  m.addr = addr;
  m.type = AM_INTMSG;
  m.group = KES_DEFAULT_AM_GROUP;
  m.length = sizeof(IntMsg);
  m.crc = 1;
  const IntMsg payload{2, 0};
  memcpy(m.data, &payload, sizeof payload);
  return m;
}

class MessageLayer : public testing::Test {
 protected:
  void SetUp() override { bring_up(1); }

  // Brings the layer up on `node` and makes it current. Cases of one test
  // take a node each: the queue is set up once, and what the other nodes
  // left in it stays there.
  void bring_up(int node) {
    if (!sim_ready_) {
      setup_sim(8);
      kes_state.rfm = create_simple_model();
      kes_state.rfm->init();
      sim_ready_ = true;
    }
    node_ = node;
    power_on(node);
    kes_switch_to_node(node);
    // The receiver and the sender each bring the layer up, as on a node.
    ASSERT_EQ(IntToRfmM::StdControl::init(), SUCCESS);
    ASSERT_EQ(RfmToIntM::StdControl::init(), SUCCESS);
    ASSERT_EQ(AMStandard::Control::start(), SUCCESS);
  }

  AMStandard::State& am() { return AMStandard::state.of(node_); }
  uint16_t last_seq() { return RfmToIntM::state.of(node_).lastSeq; }

  KES_Msg msg{};
  int node_ = 0;
  bool sim_ready_ = false;
};

}  // namespace

TEST_F(MessageLayer, AddressChoosesUartOrRadio) {
  const struct {
    uint16_t address;
    bool uart;
  } cases[] = {{KES_UART_ADDR, true}, {0, false}, {7, false}, {KES_BCAST_ADDR, false}};
  int node = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    bring_up(node++);
    const int64_t t = kes_state.kes_time;
    ASSERT_EQ(AMStandard::SendMsg::send(kOtherType, c.address, 4, &msg), SUCCESS);
    EXPECT_EQ(msg.addr, c.address);
    EXPECT_EQ(msg.type, kOtherType);
    EXPECT_EQ(msg.group, KES_DEFAULT_AM_GROUP);
    EXPECT_EQ(msg.length, 4);
    drain_tasks();
    EXPECT_EQ(DorsaHighSpeedRadioM::state.of(node_).send_state != DorsaHighSpeedRadioM::IDLE_STATE,
              !c.uart);
    if (c.uart) {
      // The serial transfer completes 1600 ticks later, with crc set.
      EXPECT_EQ(msg.crc, 1);
      run_until(t + 1599);
      EXPECT_TRUE(am().state);
      run_until(t + 1600);
      EXPECT_FALSE(am().state);
    }
  }
}

TEST_F(MessageLayer, LengthAboveDataLengthIsRefused) {
  dbg_modes = DBG_AM;
  StdoutCapture out;
  out.start();
  EXPECT_EQ(AMStandard::SendMsg::send(kOtherType, KES_UART_ADDR, DATA_LENGTH + 1, &msg), FAIL);
  EXPECT_EQ(out.text(), "1: AM: Send length too long: 30. Fail.\n");
  EXPECT_FALSE(am().state);
  EXPECT_EQ(AMStandard::SendMsg::send(kOtherType, KES_UART_ADDR, DATA_LENGTH, &msg), SUCCESS);
  EXPECT_EQ(msg.length, DATA_LENGTH);
}

TEST_F(MessageLayer, SecondSendWaitsForSendDone) {
  ASSERT_EQ(AMStandard::SendMsg::send(kOtherType, KES_UART_ADDR, 4, &msg), SUCCESS);
  KES_Msg other{};
  dbg_modes = DBG_ALL;
  StdoutCapture out;
  out.start();
  EXPECT_EQ(AMStandard::SendMsg::send(kOtherType, 2, 4, &other), FAIL);
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(other.addr, 0);
  dbg_modes = DBG_NONE;
  run_until(1600);
  EXPECT_EQ(AMStandard::SendMsg::send(kOtherType, 2, 4, &other), SUCCESS);
}

TEST_F(MessageLayer, FullTaskQueueRefusesTheSend) {
  while (KES_post(+[] {})) {
  }
  dbg_modes = DBG_AM;
  StdoutCapture out;
  out.start();
  EXPECT_EQ(AMStandard::SendMsg::send(kOtherType, 2, 4, &msg), FAIL);
  EXPECT_EQ(out.text(), "1: AM: post sendTask failed.\n");
  EXPECT_FALSE(am().state);
}

// The sender's buffer goes out as type 4; what reaches the sender at
// completion depends on the type the buffer holds then.
TEST_F(MessageLayer, SendDoneGoesByTheTypeInTheBuffer) {
  for (const uint8_t type_at_completion : {AM_INTMSG, kOtherType}) {
    SCOPED_TRACE(type_at_completion);
    bring_up(type_at_completion == AM_INTMSG ? 1 : 2);
    ASSERT_EQ(IntToRfmM::Output::output(5, KES_UART_ADDR, TRUE, 0), SUCCESS);
    ASSERT_EQ(IntToRfmM::ResendTimer::fired(), SUCCESS);
    IntToRfmM::State& sender = IntToRfmM::state.of(node_);
    EXPECT_EQ(sender.data.type, AM_INTMSG);
    sender.data.type = type_at_completion;
    run_until(kes_state.kes_time + 1600);
    EXPECT_FALSE(am().state);
    const bool reached_sender = type_at_completion == AM_INTMSG;
    EXPECT_EQ(sender.pending, !reached_sender);
    EXPECT_EQ(sender.start == sender.end, reached_sender);  // the one-time value left
  }
}

TEST_F(MessageLayer, ReceiveFiltersByCrcGroupAndAddress) {
  // Each case on a node of its own, nodes 1 to 6; address -1 stands for the
  // node's own.
  const struct {
    const char* what;
    uint8_t crc;
    uint8_t group;
    int addr;
    bool delivered;
  } cases[] = {
      {"to this node", 1, KES_DEFAULT_AM_GROUP, -1, true},
      {"broadcast", 1, KES_DEFAULT_AM_GROUP, KES_BCAST_ADDR, true},
      {"failed crc", 0, KES_DEFAULT_AM_GROUP, -1, false},
      {"crc status 2", 2, KES_DEFAULT_AM_GROUP, -1, false},
      {"other group", 1, 7, -1, false},
      {"other node", 1, KES_DEFAULT_AM_GROUP, 7, false},
  };
  int node = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bring_up(node++);
    const uint16_t addr = c.addr < 0 ? node_ : static_cast<uint16_t>(c.addr);
    KES_Msg m = session_packet(addr);
    m.crc = c.crc;
    m.group = c.group;
    dbg_modes = DBG_AM;
    StdoutCapture out;
    out.start();
    EXPECT_EQ(AMStandard::RadioReceive::receive(&m), &m);
    const std::string text = out.text();
    dbg_modes = DBG_NONE;
    char first[64];
    snprintf(first, sizeof first, "%d: AM_address = %hx, 4; counter:1\n", node_, addr);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), first);
    EXPECT_EQ(text.find("AM_type = 4\n") != std::string::npos, c.delivered);
    EXPECT_EQ(last_seq(), c.delivered ? 2 : 0);
    EXPECT_EQ(am().counter, 1);
  }
}

TEST_F(MessageLayer, InjectedPacketsCountAsCorrectlyReceived) {
  // Both injections mark the crc as passed; over the UART the group is the
  // node's own, whatever the packet says.
  const struct {
    KES_MsgPtr (*inject)(KES_MsgPtr);
    uint8_t group;
    bool delivered;
  } cases[] = {
      {LIRRA_received_uart, 7, true},
      {LIRRA_received_radio, KES_DEFAULT_AM_GROUP, true},
      {LIRRA_received_radio, 7, false},
  };
  int node = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(node);
    bring_up(node++);
    KES_Msg m = session_packet(node_);
    m.crc = 0;
    m.group = c.group;
    EXPECT_EQ(c.inject(&m), &m);
    EXPECT_EQ(m.crc, 1);
    EXPECT_EQ(last_seq(), c.delivered ? 2 : 0);
  }
}

TEST_F(MessageLayer, UnhandledTypeReturnsTheBuffer) {
  KES_Msg m = session_packet(node_);
  m.type = kOtherType;
  EXPECT_EQ(AMStandard::RadioReceive::receive(&m), &m);
  EXPECT_EQ(last_seq(), 0);
  EXPECT_EQ(am().counter, 1);
}

TEST_F(MessageLayer, ActivityCounterCountsOnePeriod) {
  KES_Msg m = session_packet(7);  // not for this node: counted, not delivered
  for (int i = 0; i < 3; i++) AMStandard::RadioReceive::receive(&m);
  EXPECT_EQ(am().counter, 3);
  // The activity timer's first expiry: 1000 timer ticks plus the timer
  // service's 255 (3906 simulation ticks each) after the start.
  run_until(1000 * 3906);
  EXPECT_EQ(am().counter, 3);
  run_until(1300 * 3906);
  EXPECT_EQ(am().counter, 0);
  AMStandard::RadioReceive::receive(&m);
  EXPECT_EQ(am().counter, 1);
  // init clears it too.
  AMStandard::Control::init();
  EXPECT_EQ(am().counter, 0);
}

TEST_F(MessageLayer, NodeTurnedOffDuringUartSendNeverHearsSendDone) {
  {
    // The events of a node that is off are dropped without being released;
    // those of this node are no leak to report.
#if defined(__SANITIZE_ADDRESS__)
    __lsan::ScopedDisabler dropped_events_are_not_released;
#endif
    bring_up(2);
  }
  ASSERT_EQ(AMStandard::SendMsg::send(kOtherType, KES_UART_ADDR, 4, &msg), SUCCESS);
  drain_tasks();
  run_until(100);
  lirra_stop_mote(static_cast<uint16_t>(node_));
  run_until(5000);
  EXPECT_TRUE(am().state);
  kes_switch_to_node(node_);
  EXPECT_EQ(AMStandard::SendMsg::send(kOtherType, KES_UART_ADDR, 4, &msg), FAIL);
}
