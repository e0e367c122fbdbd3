// Whole packets over the simulated channel: two or three nodes with their
// radio stacks, the message layer replaced by recorders at its two entry
// points.
#include <cstring>
#include <vector>

#include "fixtures.h"
#include "platform/pc/DorsaHighSpeedRadioM.h"
#include "platform/pc/rfm_model.h"
#include "system/AMStandard.h"
#include "system/sched.h"

using namespace lirra_test;
namespace Radio = DorsaHighSpeedRadioM;

namespace {

// Holds a copy of the whole message, so later changes to the radio's buffers do not alter what was
// recorded.
struct Delivery {
  int node;
  int64_t time;
  KES_Msg msg;
};
std::vector<Delivery> received;
std::vector<Delivery> sent;

}  // namespace

// Stand-ins for the message layer.
KES_MsgPtr AMStandard::RadioReceive::receive(KES_MsgPtr msg) {
  received.push_back({kes_state.current_node, kes_state.kes_time, *msg});
  // Hands the same buffer back to the radio, since the copy is already taken.
  return msg;
}
result_t AMStandard::RadioSend::sendDone(KES_MsgPtr msg, result_t) {
  sent.push_back({kes_state.current_node, kes_state.kes_time, *msg});
  return SUCCESS;
}

namespace {

// Index and local address are set together, so node n answers to address n.
void on_node(int node) {
  kes_state.current_node = static_cast<int16_t>(node);
  KES_LOCAL_ADDRESS = static_cast<uint16_t>(node);
}

class RadioPacket : public ::testing::Test {
 protected:
  void start_nodes(int n, rfm_model* model) {
    setup_sim(n);
    kes_state.rfm = model;
    kes_state.rfm->init();
    for (int i = 0; i < n; i++) {
      // Control::init takes no node argument, so the node must be current first.
      on_node(i);
      kes_state.moteOn[i] = true;
      Radio::Control::init();
    }
  }

  KES_Msg make_msg(uint16_t addr, uint8_t length) {
    KES_Msg m{};
    m.addr = addr;
    m.type = 4;
    m.group = KES_DEFAULT_AM_GROUP;
    m.length = length;
    // Four bytes give 0x11, 0x22, 0x33, 0x44; starting above zero keeps a zeroed buffer from
    // matching.
    for (int i = 0; i < length; i++) m.data[i] = static_cast<int8_t>(0x11 * (i + 1));
    return m;
  }

  // Runs events one at a time, noting when the sender's transmission begins.
  int64_t run_noting_start(int sender, int64_t until) {
    int64_t start = -1;
    for (;;) {
      // Tasks posted by the last event run before the state is checked and before time moves on.
      while (KESH_run_next_task()) {
      }
      // Only the first sighting counts; the result stays -1 if no transmission begins.
      if (start < 0 && Radio::state.of(sender).state == Radio::TRANSMITTING_START)
        start = kes_state.kes_time;
      const int64_t next = queue_peek_event_time(&kes_state.queue);
      // An event due exactly at until still runs; later ones stay queued.
      if (next < 0 || next > until) break;
      queue_handle_next_event(&kes_state.queue);
    }
    return start;
  }
};

TEST_F(RadioPacket, FourBytePayloadTimesAndDelivery) {
  start_nodes(2, create_simple_model());
  KES_Msg msg = make_msg(1, 4);
  // start_nodes leaves the last node current, so switch back to the sender.
  on_node(0);
  ASSERT_EQ(Radio::Send::send(&msg), SUCCESS);
  const int64_t start = run_noting_start(0, 200000);
  ASSERT_GT(start, 0);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(received.size(), 1u);
  // 100 * (112 + 24 * (4 + 7)) + 3250 = 40850.
  EXPECT_EQ(sent[0].time - start, 40850);
  // 100 * (144 + 24 * (4 + 7)) + 19 = 40819, so delivery comes 31 ticks before sendDone.
  EXPECT_EQ(received[0].time - start, 40819);
  EXPECT_EQ(received[0].node, 1);
  EXPECT_EQ(received[0].msg.crc, 1);
  EXPECT_EQ(0, memcmp(received[0].msg.data, msg.data, 4));
  EXPECT_EQ(sent[0].msg.ack, 1);
}

}  // namespace
