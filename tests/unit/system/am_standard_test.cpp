// The active-message layer on one node of a small cell, under the real
// application: sends go to the UART or the radio by address, one at a time;
// received packets are filtered and reach the receiver of their type.
#include <cstring>
#include <string>

#include "app/IntToRfmM.h"
#include "app/RfmToIntM.h"
#include "fixtures.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "system/AMStandard.h"
#include "system/sched.h"

using namespace lirra_test;

namespace {

constexpr int kNode = 1;
constexpr uint8_t kOtherType = 9;  // a type without a handler

AMStandard::State& am() { return AMStandard::state.of(kNode); }
char radio_send_state() { return DorsaHighSpeedRadioM::state.of(kNode).send_state; }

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
  void SetUp() override {
    setup_sim(3);
    lirra_initialise_node(kNode);
    kes_state.rfm = create_simple_model();
    kes_state.rfm->init();
    kes_state.current_node = kNode;
    KES_LOCAL_ADDRESS = kNode;
    kes_state.moteOn[kNode] = TRUE;
    // The receiver and the sender each bring the layer up, as on a node.
    ASSERT_EQ(IntToRfmM::StdControl::init(), SUCCESS);
    ASSERT_EQ(RfmToIntM::StdControl::init(), SUCCESS);
    ASSERT_EQ(AMStandard::Control::start(), SUCCESS);
  }
  KES_Msg msg{};
};

}  // namespace

TEST_F(MessageLayer, AddressChoosesUartOrRadio) {
  const struct {
    uint16_t address;
    bool uart;
  } cases[] = {{KES_UART_ADDR, true}, {0, false}, {2, false}, {KES_BCAST_ADDR, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    SetUp();
    const int64_t t = kes_state.kes_time;
    ASSERT_EQ(AMStandard::SendMsg::send(kOtherType, c.address, 4, &msg), SUCCESS);
    EXPECT_EQ(msg.addr, c.address);
    EXPECT_EQ(msg.type, kOtherType);
    EXPECT_EQ(msg.group, KES_DEFAULT_AM_GROUP);
    EXPECT_EQ(msg.length, 4);
    drain_tasks();
    EXPECT_EQ(radio_send_state() != DorsaHighSpeedRadioM::IDLE_STATE, !c.uart);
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
    SetUp();
    ASSERT_EQ(IntToRfmM::Output::output(5, KES_UART_ADDR, TRUE, 0), SUCCESS);
    ASSERT_EQ(IntToRfmM::ResendTimer::fired(), SUCCESS);
    IntToRfmM::State& sender = IntToRfmM::state.of(kNode);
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
  const struct {
    const char* what;
    uint8_t crc;
    uint8_t group;
    uint16_t addr;
    bool delivered;
  } cases[] = {
      {"to this node", 1, KES_DEFAULT_AM_GROUP, kNode, true},
      {"broadcast", 1, KES_DEFAULT_AM_GROUP, KES_BCAST_ADDR, true},
      {"failed crc", 0, KES_DEFAULT_AM_GROUP, kNode, false},
      {"crc status 2", 2, KES_DEFAULT_AM_GROUP, kNode, false},
      {"other group", 1, 7, kNode, false},
      {"other node", 1, KES_DEFAULT_AM_GROUP, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    KES_Msg m = session_packet(c.addr);
    m.crc = c.crc;
    m.group = c.group;
    dbg_modes = DBG_AM;
    StdoutCapture out;
    out.start();
    EXPECT_EQ(AMStandard::RadioReceive::receive(&m), &m);
    const std::string text = out.text();
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "1: AM_address = " + (c.addr == kNode ? std::string("1") : c.addr == 2 ? "2" : "ffff") +
                  ", 4; counter:1\n");
    EXPECT_EQ(text.find("AM_type = 4\n") != std::string::npos, c.delivered);
    EXPECT_EQ(RfmToIntM::state.of(kNode).lastSeq, c.delivered ? 2 : 0);
    EXPECT_EQ(am().counter, 1);
  }
}

TEST_F(MessageLayer, InjectedPacketsCountAsCorrectlyReceived) {
  // Over the UART the group is the node's own, whatever the packet says;
  // both injections mark the crc as passed.
  KES_Msg m = session_packet(kNode);
  m.group = 7;
  m.crc = 0;
  EXPECT_EQ(LIRRA_received_uart(&m), &m);
  EXPECT_EQ(RfmToIntM::state.of(kNode).lastSeq, 2);

  SetUp();
  m = session_packet(kNode);
  m.crc = 0;
  EXPECT_EQ(LIRRA_received_radio(&m), &m);
  EXPECT_EQ(RfmToIntM::state.of(kNode).lastSeq, 2);

  SetUp();
  m = session_packet(kNode);
  m.group = 7;
  EXPECT_EQ(LIRRA_received_radio(&m), &m);
  EXPECT_EQ(RfmToIntM::state.of(kNode).lastSeq, 0);
}

TEST_F(MessageLayer, UnhandledTypeReturnsTheBuffer) {
  KES_Msg m = session_packet(kNode);
  m.type = kOtherType;
  EXPECT_EQ(AMStandard::RadioReceive::receive(&m), &m);
  EXPECT_EQ(RfmToIntM::state.of(kNode).lastSeq, 0);
  EXPECT_EQ(am().counter, 1);
}

TEST_F(MessageLayer, ActivityCounterCountsOnePeriod) {
  KES_Msg m = session_packet(2);  // not for this node: counted, not delivered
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
  ASSERT_EQ(AMStandard::SendMsg::send(kOtherType, KES_UART_ADDR, 4, &msg), SUCCESS);
  drain_tasks();
  run_until(100);
  lirra_stop_mote(kNode);
  run_until(5000);
  EXPECT_TRUE(am().state);
  EXPECT_EQ(AMStandard::SendMsg::send(kOtherType, KES_UART_ADDR, 4, &msg), FAIL);
}
