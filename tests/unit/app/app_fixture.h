// One node running the application's sender and receiver over the real
// message layer, with its radio held busy: every transmission the sender
// starts is refused below and reported done at once, so a test steps the
// sender one resend-timer expiry at a time and reads what it queued.
#pragma once

#include <cstring>
#include <vector>

#include "apps/lirra/IntToRfmM.h"
#include "apps/lirra/RfmToIntM.h"
#include "fixtures.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "system/LedsC.h"
#include "system/sched.h"

namespace lirra_test {

// A queue entry, or one transmission: value and destination (and, for an
// entry, the transmissions still to make).
struct Entry {
  uint16_t val;
  uint16_t dest;
  uint16_t count;
  bool operator==(const Entry&) const = default;
};

class AppNode : public testing::Test {
 protected:
  static constexpr int kNodes = 1000;

  void SetUp() override { on(1); }

  // Makes `node` current, with fresh module state, sender and receiver
  // initialised and the radio busy. Cases of one test take a node each: the
  // queue is set up once, and what the other nodes left in it stays there.
  void on(int node) {
    if (!sim_ready_) setup_sim(kNodes);
    sim_ready_ = true;
    node_ = node;
    power_on(node);
    kes_switch_to_node(node);
    ASSERT_EQ(IntToRfmM::StdControl::init(), SUCCESS);
    ASSERT_EQ(RfmToIntM::StdControl::init(), SUCCESS);
    DorsaHighSpeedRadioM::state.of(node).send_state = DorsaHighSpeedRadioM::TRANSMITTING;
  }

  IntToRfmM::State& sender() { return IntToRfmM::state.of(node_); }
  RfmToIntM::State& receiver() { return RfmToIntM::state.of(node_); }

  // The queued entries, head first.
  std::vector<Entry> queued() {
    std::vector<Entry> out;
    const IntToRfmM::State& s = sender();
    for (int i = s.start; i != s.end; i = (i + 1) % IntToRfmM::QUEUE_SLOTS)
      out.push_back({s.buffer[i][0], s.buffer[i][1], s.buffer[i][2]});
    return out;
  }

  static void drain_tasks() {
    while (KESH_run_next_task()) {
    }
  }

  // One resend-timer expiry: whether it transmitted, and what.
  bool expiry(Entry* sent = nullptr) {
    if (IntToRfmM::ResendTimer::fired() != SUCCESS) return false;
    IntMsg payload;
    memcpy(&payload, sender().data.data, sizeof payload);
    EXPECT_EQ(payload.src, node_);
    if (sent != nullptr) *sent = {payload.val, sender().data.addr, 0};
    drain_tasks();
    EXPECT_FALSE(sender().pending);
    return true;
  }

  // Every transmission until the queue is empty.
  std::vector<Entry> transmit_all() {
    std::vector<Entry> sent;
    for (int i = 0; i < 10000 && !queued().empty(); i++) {
      Entry e{};
      if (expiry(&e)) sent.push_back(e);
    }
    return sent;
  }

  // The receiver's event for a packet carrying (val, src).
  void hear(uint16_t val, uint16_t src) {
    KES_Msg m{};
    const IntMsg payload{val, src};
    memcpy(m.data, &payload, sizeof payload);
    EXPECT_EQ(RfmToIntM::ReceiveIntMsg::receive(&m), &m);
    drain_tasks();
  }

  // Red, green and yellow, as bits 0, 1 and 2.
  int leds() { return LedsC::state.of(node_).ledsOn & 7; }

  int node_ = 0;
  bool sim_ready_ = false;
};

}  // namespace lirra_test
