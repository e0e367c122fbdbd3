// The channel monitor on a shared channel with real packet radios: finding
// the start symbol whatever the phase of the samples, and the random backoff
// of a waiting send on a silent and on a busy channel.
#include <cstdint>

#include "fixtures.h"
#include "platform/pc/radio/ChannelMonC.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "platform/pc/models/rfm_model.h"
#include "system/RandomLFSR.h"
#include "system/sched.h"

using namespace lirra_test;
namespace CM = ChannelMonC;
namespace Radio = DorsaHighSpeedRadioM;

namespace {

// Every case runs twice: with the exact queue, and under -fast with the
// monitors' samples (and the bit clocks) in step, where the group's step
// takes the samples that only move a register; both must meet the same
// expectations.
class ChannelMonitor : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    setup_sim(kNodes);
    if (GetParam()) {
      queue_use_fifo_order(&kes_state.queue);
      queue_group_in_step(&kes_state.queue);
      channel_mon_step_in_groups(true);
      spi_step_in_groups(true);
    }
    reset_radio_tables();
    kes_state.rfm = create_simple_model();
    kes_state.rfm->init();
    restart();
  }

  // Back to time 0 with every node reset and nothing queued or on the air,
  // so that one test can run several independent exchanges.
  void restart() {
    for (int i = 0; i < kNodes; i++) channel_mon_wake(i);  // -fast: nothing left asleep
    while (event_t* e = queue_pop_event(&kes_state.queue)) event_cleanup(e);
    while (KESH_run_next_task()) {
    }
    for (int i = 0; i < kNodes; i++) kes_state.rfm->stop_transmit(i);
    reset_radio_tables();
    for (int i = 0; i < kNodes; i++) power_on(i);
    kes_state.kes_time = 0;
  }

  // Runs the simulation up to `at`, then starts the node's radio there.
  void radio_init(int node, int64_t at) {
    run_until(at);
    kes_state.kes_time = at;
    kes_switch_to_node(node);
    ASSERT_EQ(Radio::Control::init(), SUCCESS);
  }

  void send(int node, int64_t at, KES_Msg* msg) {
    run_until(at);
    kes_state.kes_time = at;
    kes_switch_to_node(node);
    ASSERT_EQ(Radio::Send::send(msg), SUCCESS);
  }

  // Runs until the node's radio starts sending; returns the time, or -1.
  int64_t run_until_sending(int node, int64_t limit) {
    const bool sending =
        run_until(limit, [&] { return Radio::state.of(node).state == Radio::TRANSMITTING_START; });
    return sending ? kes_state.kes_time : -1;
  }

  // Node 0 starts sending before `limit`; node 1 must then find the start
  // symbol. Start byte 10 (0F) goes out from start + 8100; its ones are on
  // the air from start + 8500 until start + 8900.
  void expect_start_symbol_found(int64_t limit) {
    const int64_t start = run_until_sending(0, limit);
    ASSERT_GE(start, 0);
    ASSERT_TRUE(
        run_until(start + 20000, [] { return radio_waiting_state(1) == WAITING_FOR_ONE_TO_PASS; }));
    const int64_t found = kes_state.kes_time - start;
    EXPECT_GE(found, 8500);
    EXPECT_LE(found, 8900);
  }

  static KES_Msg message(uint16_t addr) {
    KES_Msg m{};
    m.addr = addr;
    m.type = 4;
    m.group = KES_DEFAULT_AM_GROUP;
    m.length = 4;
    for (int i = 0; i < 4; i++) m.data[i] = static_cast<int8_t>(0x21 * (i + 1));
    return m;
  }

  static constexpr int kNodes = 2;
};

// Node 0's radio sends; node 1's monitor starts `phase` ticks after node 0's,
// so its samples fall at every offset from the sender's bits in turn.
TEST_P(ChannelMonitor, StartSymbolFoundInItsEleventhByteAtEveryPhase) {
  for (int phase = 0; phase < 200; phase++) {
    SCOPED_TRACE(testing::Message() << "phase " << phase);
    restart();
    KES_Msg msg = message(1);
    radio_init(0, 0);
    radio_init(1, phase);
    send(0, phase, &msg);

    expect_start_symbol_found(100000);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Radio::state.of(1).state, Radio::RX_STATE);
    EXPECT_EQ(CM::state.of(1).CM_state, CM::IDLE_STATE);
    EXPECT_EQ(CM::state.of(1).channelMonEvents, nullptr);  // stopped until the radio is done
  }
}

// On a silent channel the first idle test, and with it the send, comes at
// sample (first draw & 0x3F) + 99 after macDelay. The draws of nodes 0 and 1
// are the generator's own; the last two cases force the lowest and highest.
TEST_P(ChannelMonitor, SilentChannelIdleAfterTheFirstBackoff) {
  struct Case {
    int node;
    int forced_draw;  // -1: the node's own first draw
  };
  const Case cases[] = {{0, -1}, {1, -1}, {0, 0x0000}, {1, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "node " << c.node << " draw " << c.forced_draw);
    restart();
    radio_init(c.node, 0);
    // Look at the node's next draw without taking it; a forced draw is made
    // by adjusting the mask the generator applies.
    RandomLFSR::State& gen = RandomLFSR::state.of(c.node);
    const RandomLFSR::State saved = gen;
    uint16_t draw = RandomLFSR::Random::rand();
    gen = saved;
    if (c.forced_draw >= 0) {
      gen.mask = static_cast<uint16_t>(gen.mask ^ draw ^ c.forced_draw);
      draw = static_cast<uint16_t>(c.forced_draw);
    }
    const int64_t want_samples = (draw & 0x3F) + 100 - 1;

    KES_Msg msg = message(KES_BCAST_ADDR);
    send(c.node, 0, &msg);
    EXPECT_EQ(CM::state.of(c.node).CM_waiting, want_samples + 1);
    const int64_t start = run_until_sending(c.node, 100000);
    EXPECT_EQ(start, 200 * want_samples);
    EXPECT_EQ(CM::state.of(c.node).CM_waiting, -1);
    EXPECT_EQ(CM::state.of(c.node).CM_state, CM::DISABLED_STATE);
    EXPECT_EQ(CM::state.of(c.node).channelMonEvents, nullptr);
  }
}

// Node 1 holds the channel busy by sending 1s through its FIFO. Node 0's
// draws are 0x6126, 0xD2C2, 0xA503: idle tests at samples 137 (27400),
// 137 + 243 (76000) and 137 + 243 + 308 (137600), the first on a busy
// channel. The second looks at the 12 samples from 73800 to 76000: the
// jammer stops either just inside that window or just before it.
TEST_P(ChannelMonitor, BusyChannelBacksOffAgainUntilItClears) {
  struct Case {
    int64_t jammer_stop;  // its last bit leaves the air here
    int waiting_after;    // CM_waiting after the second test
    int64_t send_at;
  };
  const Case cases[] = {{74100, (0xA503 & 0x1FF) + 50, 137600}, {73700, -1, 76000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "jammer stops at " << c.jammer_stop);
    restart();
    KES_Msg msg = message(KES_BCAST_ADDR);
    radio_init(0, 0);
    send(0, 0, &msg);
    kes_switch_to_node(1);
    ASSERT_EQ(SpiByteFifoC::SpiByteFifo::send(0xFF), SUCCESS);
    ASSERT_EQ(SpiByteFifoC::SpiByteFifo::send(0xFF), SUCCESS);  // repeated at every boundary

    run_until(27399);
    EXPECT_EQ(CM::state.of(0).CM_waiting, 2);
    run_until(27400);
    EXPECT_EQ(CM::state.of(0).CM_waiting, (0xD2C2 & 0x1FF) + 50);
    EXPECT_EQ(Radio::state.of(0).send_state, Radio::SEND_WAITING);
    EXPECT_EQ(Radio::state.of(0).state, Radio::IDLE_STATE);

    run_until(c.jammer_stop - 50);
    kes_switch_to_node(1);
    SpiByteFifoC::SpiByteFifo::idle();
    run_until(76000);
    EXPECT_EQ(CM::state.of(0).CM_waiting, c.waiting_after);
    EXPECT_EQ(run_until_sending(0, 200000), c.send_at);
  }
}

// A second macDelay while the countdown runs keeps the count, draws
// nothing, and marks the newest samples busy, so that an idle test right
// after it fails.
TEST_P(ChannelMonitor, MacDelayDuringCountdownKeepsIt) {
  kes_switch_to_node(0);
  RandomLFSR::Random::init();
  ASSERT_EQ(CM::ChannelMon::init(), SUCCESS);
  ASSERT_EQ(CM::ChannelMon::macDelay(), SUCCESS);
  EXPECT_EQ(CM::state.of(0).CM_waiting, (0x6126 & 0x3F) + 100);
  run_until(200 * 135);
  ASSERT_EQ(CM::state.of(0).CM_waiting, 3);
  const RandomLFSR::State gen = RandomLFSR::state.of(0);

  kes_switch_to_node(0);
  ASSERT_EQ(CM::ChannelMon::macDelay(), SUCCESS);
  EXPECT_EQ(CM::state.of(0).CM_waiting, 3);
  EXPECT_EQ(RandomLFSR::state.of(0).shiftReg, gen.shiftReg);
  EXPECT_EQ(CM::state.of(0).CM_search[0], 0xFF);
  run_until(200 * 137);  // the idle test, on a silent channel
  EXPECT_EQ(CM::state.of(0).CM_waiting, (0xD2C2 & 0x1FF) + 50);
  EXPECT_EQ(CM::state.of(0).CM_state, CM::IDLE_STATE);
}

// Node 1's packet arrives while node 0's send waits: node 0's countdown
// stands still from the preamble until its radio restarts the monitor after
// the reception, then goes on from where it stood.
TEST_P(ChannelMonitor, CountdownStandsStillWhileAPacketIsReceived) {
  KES_Msg incoming = message(0);
  KES_Msg outgoing = message(KES_BCAST_ADDR);
  radio_init(0, 0);
  radio_init(1, 0);
  send(1, 0, &incoming);      // goes out at 22800
  send(0, 20000, &outgoing);  // would go out at 47400 on a silent channel

  ASSERT_TRUE(
      run_until(100000, [] { return CM::state.of(0).CM_state == CM::START_SYMBOL_SEARCH; }));
  const int16_t waiting = CM::state.of(0).CM_waiting;
  EXPECT_GT(waiting, 12);  // enough left for a full idle window afterwards

  bool receiving = false;
  ASSERT_TRUE(run_until(200000, [&] {
    EXPECT_EQ(CM::state.of(0).CM_waiting, waiting) << "at " << kes_state.kes_time;
    if (Radio::state.of(0).state != Radio::IDLE_STATE) receiving = true;
    return receiving && Radio::state.of(0).state == Radio::IDLE_STATE;
  }));
  const int64_t resumed = kes_state.kes_time;
  EXPECT_EQ(Radio::state.of(0).buffer.crc, 1);  // the packet came through
  EXPECT_EQ(Radio::state.of(0).send_state, Radio::SEND_WAITING);

  EXPECT_EQ(run_until_sending(0, 400000), resumed + 200 * (waiting - 1));
}

TEST_P(ChannelMonitor, InitWithoutWaitingSendNeverSignalsIdle) {
  CM::state.of(0).CM_waiting = 5;  // left over from before
  kes_switch_to_node(0);
  ASSERT_EQ(CM::ChannelMon::init(), SUCCESS);
  EXPECT_EQ(CM::state.of(0).CM_waiting, -1);
  ASSERT_NE(CM::state.of(0).channelMonEvents, nullptr);
  EXPECT_EQ(CM::state.of(0).channelMonEvents->time, 200);

  run_until(100000);
  EXPECT_EQ(CM::state.of(0).CM_state, CM::IDLE_STATE);
  EXPECT_EQ(CM::state.of(0).CM_waiting, -1);
  ASSERT_NE(CM::state.of(0).channelMonEvents, nullptr);
  EXPECT_EQ(CM::state.of(0).channelMonEvents->time, 100200);  // still sampling
}

INSTANTIATE_TEST_SUITE_P(ExactAndStepped, ChannelMonitor, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Stepped" : "Exact";
                         });

}  // namespace

// -fast: a listener on a silent channel sleeps through its samples, and
// wakes without losing its phase, its register or its backoff.
class SleepingMonitor : public ChannelMonitor {
 protected:
  void SetUp() override {
    setup_sim(kNodes);
    queue_use_fifo_order(&kes_state.queue);
    channel_mon_let_listeners_sleep(true);
    reset_radio_tables();
    kes_state.rfm = create_simple_model();
    kes_state.rfm->init();
    restart();
  }
  void TearDown() override {
    restart();
    channel_mon_let_listeners_sleep(false);
  }
};

TEST_F(SleepingMonitor, SleepsOnSilenceAndFindsTheStartSymbolAtEveryPhase) {
  for (int phase = 0; phase < 200; phase += 7) {
    SCOPED_TRACE(testing::Message() << "phase " << phase);
    restart();
    KES_Msg msg = message(1);
    radio_init(0, 0);
    radio_init(1, phase);
    run_until(100000);
    // Both monitors sleep: nothing of theirs is queued.
    EXPECT_TRUE(queue_is_empty(&kes_state.queue));
    EXPECT_NE(CM::state.of(1).channelMonEvents, nullptr);
    send(0, 100000 + phase, &msg);

    expect_start_symbol_found(200000);
    if (HasFatalFailure()) return;
    // Found by a sample on node 1's own phase.
    EXPECT_EQ(kes_state.kes_time % 200, phase);
    EXPECT_EQ(Radio::state.of(1).state, Radio::RX_STATE);
  }
}

// A send on a sleeping node wakes its monitor: the backoff counts the same
// samples, on the same phase, as in a monitor that never slept.
TEST_F(SleepingMonitor, BackoffAfterSleepCountsEverySample) {
  constexpr int64_t kSendAt = 50100;  // between two samples of a monitor started at 0
  radio_init(0, 0);
  run_until(kSendAt);
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));  // asleep
  RandomLFSR::State& gen = RandomLFSR::state.of(0);
  const RandomLFSR::State saved = gen;
  const uint16_t draw = RandomLFSR::Random::rand();
  gen = saved;
  const int64_t want_samples = (draw & 0x3F) + 100 - 1;
  KES_Msg msg = message(KES_BCAST_ADDR);
  send(0, kSendAt, &msg);
  EXPECT_EQ(run_until_sending(0, 200000), 50000 + 200 * want_samples);
}
