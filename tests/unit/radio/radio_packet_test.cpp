// Whole packets over the simulated channel: two or three nodes with their
// radio stacks under the real message layer. Packets carry a type without a
// handler, and the tests watch the layer itself: a packet reached it when its
// receive counter moved, and a send is done when its busy flag drops.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/models/rfm_model.h"
#include "system/AMStandard.h"
#include "system/sched.h"

using namespace lirra_test;
namespace Radio = DorsaHighSpeedRadioM;

namespace {

struct Delivery {
  int node;
  int64_t time;
  KES_Msg msg;
};
std::vector<Delivery> received;
std::vector<Delivery> sent;

// An active-message type that no module handles.
constexpr uint8_t kTestType = 9;

// What the message layer saw since the last look, on every node.
uint16_t seen_counter[KESNODES];
bool seen_busy[KESNODES];
bool observe() {
  for (int n = 0; n < kes_state.num_nodes; n++) {
    const AMStandard::State& am = AMStandard::state.of(n);
    if (am.counter != seen_counter[n])
      received.push_back({n, kes_state.kes_time, *DorsaHighSpeedRadioM::state.of(n).rec_ptr});
    if (seen_busy[n] && !am.state) sent.push_back({n, kes_state.kes_time, *am.buffer});
    seen_counter[n] = am.counter;
    seen_busy[n] = am.state;
  }
  return false;
}

// Sends through the message layer on the current node; its send task runs
// at once, in this node's context.
result_t am_send(KES_Msg* msg) {
  const result_t r = AMStandard::SendMsg::send(kTestType, msg->addr, msg->length, msg);
  while (KESH_run_next_task()) {
  }
  observe();
  return r;
}

// Runs in main-loop order, looking at the message layer after every event.
void run(int64_t until) { run_until(until, observe); }

class RadioPacket : public ::testing::Test {
 protected:
  void start_nodes(int n, const rfm_model* model) {
    received.clear();
    sent.clear();
    setup_sim(n);
    kes_state.rfm = model;
    kes_state.rfm->init();
    for (int i = 0; i < n; i++) {
      kes_switch_to_node(i);
      power_on(i);
      Radio::Control::init();
    }
  }

  // Starts n nodes on the lossy model with the given link entries.
  void start_lossy_nodes(int n, const char* links) {
    const TempDir dir;
    const std::string file = dir.write("links.nss", links);
    start_nodes(n, create_lossy_model(file.c_str()));
  }

  KES_Msg make_msg(uint16_t addr, uint8_t length) {
    KES_Msg m{};
    m.addr = addr;
    m.type = kTestType;
    m.group = KES_DEFAULT_AM_GROUP;
    m.length = length;
    for (int i = 0; i < length; i++) m.data[i] = static_cast<int8_t>(0x11 * (i + 1));
    return m;
  }

  // Runs events one at a time, noting when the sender's transmission begins.
  int64_t run_noting_start(int sender, int64_t until) {
    int64_t start = -1;
    run_until(until, [&] {
      observe();
      if (start < 0 && Radio::state.of(sender).state == Radio::TRANSMITTING_START)
        start = kes_state.kes_time;
      return false;
    });
    return start;
  }
};

// Times counted from the sender's channel sample at which its transmission
// begins: sendDone 100 * (112 + 24 * (length + 7)) + 3250 ticks later, the
// receiver's delivery 100 * (144 + 24 * (length + 7)) + 19 ticks later.
class RadioPayload : public RadioPacket, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(RadioPayload, TimesAndDelivery) {
  const uint8_t length = GetParam();
  start_nodes(2, create_simple_model());
  KES_Msg msg = make_msg(1, length);
  kes_switch_to_node(0);
  ASSERT_EQ(am_send(&msg), SUCCESS);
  const int64_t start = run_noting_start(0, 200000);
  ASSERT_GT(start, 0);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(received.size(), 1u);
  const int64_t frame = 24 * (length + 7);
  EXPECT_EQ(sent[0].time - start, 100 * (112 + frame) + 3250);
  EXPECT_EQ(received[0].time - start, 100 * (144 + frame) + 19);
  EXPECT_EQ(received[0].node, 1);
  EXPECT_EQ(received[0].msg.crc, 1);
  EXPECT_EQ(received[0].msg.length, length);
  EXPECT_EQ(received[0].msg.strength, 0);
  EXPECT_EQ(0, memcmp(received[0].msg.data, msg.data, length));
  EXPECT_EQ(sent[0].msg.ack, 1);
  // The sent buffer keeps the computed CRC, the received one the verdict.
  uint16_t crc = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&msg);
  for (int i = 0; i < 5 + length; i++)
    crc = static_cast<uint16_t>(Radio::add_crc_byte(static_cast<char>(bytes[i]), crc));
  EXPECT_EQ(msg.crc, crc);
  EXPECT_EQ(msg.time, static_cast<uint16_t>(start & 0xFFFF));
}

INSTANTIATE_TEST_SUITE_P(Lengths, RadioPayload, ::testing::Values(4, 0, 29),
                         [](const testing::TestParamInfo<uint8_t>& info) {
                           return "Length" + std::to_string(info.param);
                         });

// The same exchange over error-free links of the lossy model.
TEST_F(RadioPacket, LossyLinksCarryThePacket) {
  start_lossy_nodes(2, "0:1 0.0\n1:0 0.0\n");
  KES_Msg msg = make_msg(1, 4);
  kes_switch_to_node(0);
  am_send(&msg);
  const int64_t start = run_noting_start(0, 200000);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(sent[0].time - start, 40850);
  EXPECT_EQ(received[0].time - start, 40819);
  EXPECT_EQ(received[0].msg.crc, 1);
  EXPECT_EQ(sent[0].msg.ack, 1);
}

TEST_F(RadioPacket, UnicastToAbsentNodeIsDeliveredButNotAcknowledged) {
  start_nodes(3, create_simple_model());
  KES_Msg msg = make_msg(7, 4);
  kes_switch_to_node(0);
  am_send(&msg);
  run(200000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].msg.ack, 0);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].node + received[1].node, 1 + 2);
  EXPECT_EQ(received[0].msg.crc, 1);
  EXPECT_EQ(received[0].time, received[1].time);
}

TEST_F(RadioPacket, BroadcastIsAcknowledgedByAllAtOnce) {
  start_nodes(3, create_simple_model());
  KES_Msg msg = make_msg(KES_BCAST_ADDR, 4);
  kes_switch_to_node(2);
  am_send(&msg);
  run(200000);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].node, 2);
  EXPECT_EQ(sent[0].msg.ack, 1);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].node + received[1].node, 0 + 1);
}

// Node 1's backoff ends first; node 0, whose own send still waits, receives
// and acknowledges node 1's packet, then sends once its backoff resumes.
TEST_F(RadioPacket, PacketArrivingWhileOwnSendWaitsIsReceivedFirst) {
  start_nodes(2, create_simple_model());
  KES_Msg from0 = make_msg(1, 4);
  KES_Msg from1 = make_msg(0, 4);
  kes_switch_to_node(0);
  am_send(&from0);
  kes_switch_to_node(1);
  am_send(&from1);
  run(400000);
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(sent[0].node, 1);
  EXPECT_EQ(sent[0].msg.ack, 1);
  EXPECT_EQ(received[0].node, 0);
  EXPECT_EQ(sent[1].node, 0);
  EXPECT_EQ(sent[1].msg.ack, 1);
  EXPECT_EQ(received[1].node, 1);
  EXPECT_GT(sent[1].time, received[0].time);
}

// Nodes 0 and 2 cannot hear each other and both reach node 1. Node 2 starts
// while node 1 receives node 0's frame: the CRC fails, the filter keeps the
// packet from the message layer, and both senders still finish.
TEST_F(RadioPacket, HiddenSendersCollide) {
  start_lossy_nodes(3, "0:1 0.0\n2:1 0.0\n");
  KES_Msg from0 = make_msg(1, 4);
  KES_Msg from2 = make_msg(1, 4);
  dbg_modes = DBG_CRC;
  StdoutCapture out;
  out.start();
  kes_switch_to_node(0);
  am_send(&from0);
  run(12000);
  kes_switch_to_node(2);
  am_send(&from2);
  run(400000);
  const std::string text = out.text();
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(received.empty());
  EXPECT_NE(text.find("1: DorsaHighSpeedRadioM: Failed CRC."), std::string::npos) << text;
  EXPECT_NE(text.find("1: CrcFilter: Packet failed CRC.\n"), std::string::npos);
  EXPECT_EQ(Radio::state.of(1).state, Radio::IDLE_STATE);
}

void noop_task() {}

// The completions of an exchange run even when the task ring is full at the
// moment they are posted.
TEST_F(RadioPacket, FullTaskRingDoesNotLoseCompletion) {
  start_nodes(2, create_simple_model());
  KES_Msg msg = make_msg(1, 4);
  kes_switch_to_node(0);
  am_send(&msg);
  bool filled_for_sender = false;
  bool filled_for_receiver = false;
  for (int steps = 0; steps < 100000 && (sent.empty() || received.empty()); steps++) {
    const auto& tx = Radio::state.of(0);
    const auto& rx = Radio::state.of(1);
    const bool sender_last = tx.state == Radio::WAITING_FOR_ACK && tx.tx_count == 5;
    const bool receiver_last = rx.state == Radio::ACK_SEND_STATE && rx.ack_count == 5;
    if ((sender_last && !filled_for_sender) || (receiver_last && !filled_for_receiver)) {
      filled_for_sender |= sender_last;
      filled_for_receiver |= receiver_last;
      while (KES_post(noop_task)) {
      }
    } else {
      while (KESH_run_next_task()) {
      }
    }
    observe();
    ASSERT_TRUE(queue_handle_next_event(&kes_state.queue));
  }
  EXPECT_TRUE(filled_for_sender);
  EXPECT_TRUE(filled_for_receiver);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(Radio::state.of(0).state, Radio::IDLE_STATE);
  EXPECT_EQ(Radio::state.of(1).state, Radio::IDLE_STATE);
}

}  // namespace
