// The SPI byte FIFO on the real bit events: when bits go on the air and come
// off it, byte boundaries, idle, phase shift, and capture of a receiver's bit
// clock by a sender's 1 bit. The connectivity model is wrapped by a recorder
// that notes every call the FIFO makes into it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/radio/SecDedEncoding.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "platform/pc/models/rfm_model.h"

using namespace lirra_test;
namespace Fifo = SpiByteFifoC;
namespace Radio = DorsaHighSpeedRadioM;

namespace {

// One call into the connectivity model: 'S' stop_transmit, 'T' transmit,
// 'H' hears (bit is what was heard).
struct Call {
  int64_t time;
  int node;
  char op;
  int bit;
  bool operator==(const Call&) const = default;
};
void PrintTo(const Call& c, std::ostream* os) {
  *os << "{" << c.time << " node " << c.node << " " << c.op << c.bit << "}";
}

std::vector<Call> calls;
const rfm_model* inner = nullptr;

void rec_init() { inner->init(); }
void rec_transmit(int m, char b) {
  calls.push_back({kes_state.kes_time, m, 'T', b});
  inner->transmit(m, b);
}
void rec_stop(int m) {
  calls.push_back({kes_state.kes_time, m, 'S', 0});
  inner->stop_transmit(m);
}
char rec_hears(int m) {
  const char h = inner->hears(m);
  calls.push_back({kes_state.kes_time, m, 'H', h});
  return h;
}
bool rec_connected(int a, int b) { return inner->connected(a, b); }
link_t* rec_neighbors(int m) { return inner->neighbors(m); }
bool rec_one_cell() { return inner->one_cell != nullptr && inner->one_cell(); }
const rfm_model recorder = {
    .init = rec_init,
    .transmit = rec_transmit,
    .stop_transmit = rec_stop,
    .hears = rec_hears,
    .connected = rec_connected,
    .neighbors = rec_neighbors,
    .one_cell = rec_one_cell,
};

std::vector<Call> calls_of(int node) {
  std::vector<Call> out;
  for (const Call& c : calls)
    if (c.node == node) out.push_back(c);
  return out;
}

std::vector<int> bits_of(std::initializer_list<uint8_t> bytes) {
  std::vector<int> out;
  for (uint8_t b : bytes)
    for (int i = 7; i >= 0; i--) out.push_back((b >> i) & 1);
  return out;
}

// What a bit event moving each bit does to the model, one bit period apart
// from `first`: the previous bit off the air, then this one on it (sending)
// or sampled (receiving).
std::vector<Call> bit_events(int node, char op, int64_t first, const std::vector<int>& bits) {
  std::vector<Call> out;
  for (size_t i = 0; i < bits.size(); i++) {
    const int64_t t = first + 100 * static_cast<int64_t>(i);
    out.push_back({t, node, 'S', 0});
    out.push_back({t, node, op, bits[i]});
  }
  return out;
}

std::vector<Call> operator+(std::vector<Call> a, const std::vector<Call>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SpiFifo : public ::testing::Test {
 protected:
  void start(int n, const rfm_model* model, KES_dbg_mode modes = DBG_NONE) {
    setup_sim(n, modes);
    inner = model;
    reset_radio_tables();
    kes_state.rfm = &recorder;
    kes_state.rfm->init();
    for (int i = 0; i < n; i++) power_on(i);
    calls.clear();
  }

  const rfm_model* lossy_model(const std::string& entries) {
    // The model reads the file when it starts, by the name kept here.
    lossy_file_ = dir_.write("lossy.nss", entries);
    return create_lossy_model(lossy_file_.c_str());
  }

  // Node 0 starts sending `first` at time t and queues `second` at once.
  void send_two(int64_t t, uint8_t first, uint8_t second) {
    kes_state.kes_time = t;
    kes_switch_to_node(0);
    ASSERT_EQ(Fifo::SpiByteFifo::send(first), SUCCESS);
    ASSERT_EQ(Fifo::SpiByteFifo::send(second), SUCCESS);
  }

  // Node n prepares to receive and waits to be captured, as after its radio
  // timing event.
  void wait_for_capture(int n) {
    kes_switch_to_node(n);
    ASSERT_EQ(Fifo::SpiByteFifo::startReadBytes(0), SUCCESS);
    set_radio_waiting_state(n, WAITING_FOR_ONE_TO_CAPTURE);
  }

  Fifo::State& fifo(int n) { return Fifo::state.of(n); }

 private:
  TempDir dir_;
  std::string lossy_file_;
};

TEST_F(SpiFifo, SendsMsbFirstBackToBackAndRepeatsTheLastQueuedByte) {
  start(2, create_simple_model(), DBG_MEM);
  kes_state.kes_time = 1000;
  kes_switch_to_node(0);
  StdoutCapture out;
  out.start();
  ASSERT_EQ(Fifo::SpiByteFifo::send(0xA5), SUCCESS);
  EXPECT_EQ(out.text(), "0: malloc spi byte event.\n0: malloc Spi Byte event data.\n");
  dbg_modes = DBG_NONE;
  EXPECT_EQ(fifo(0).state, Fifo::OPEN);
  EXPECT_EQ(fifo(0).radioState, Fifo::RADIO_SENDING);
  ASSERT_EQ(Fifo::SpiByteFifo::send(0x3D), SUCCESS);
  EXPECT_EQ(fifo(0).state, Fifo::FULL);
  ASSERT_NE(spiByteEvents[0], nullptr);
  EXPECT_EQ(spiByteEvents[0]->time, 1100);

  // The boundary comes right after the eighth bit and loads the queued byte.
  run_until(1799);
  EXPECT_EQ(fifo(0).state, Fifo::FULL);
  run_until(1800);
  EXPECT_EQ(fifo(0).state, Fifo::OPEN);
  EXPECT_EQ(fifo(0).spdr, 0x3D);

  // Nothing is queued at the second boundary: the same byte goes out again.
  run_until(3400);
  EXPECT_EQ(calls_of(0), bit_events(0, 'T', 1100, bits_of({0xA5, 0x3D, 0x3D})));
}

TEST_F(SpiFifo, IdleLeavesTheLastBitOnTheAirForOneBitPeriod) {
  start(2, create_simple_model());
  send_two(1000, 0xA5, 0x3D);
  run_until(2600);  // the last bit of 0x3D, a 1, goes on the air
  kes_switch_to_node(0);
  EXPECT_EQ(Fifo::SpiByteFifo::idle(), SUCCESS);
  EXPECT_EQ(fifo(0).state, Fifo::IDLE);
  EXPECT_EQ(fifo(0).radioState, Fifo::RADIO_IDLE);
  EXPECT_EQ(fifo(0).spdr, 0);
  EXPECT_EQ(fifo(0).nextByte, 0);
  EXPECT_EQ(spiByteEvents[0], nullptr);

  run_until(2699);
  EXPECT_EQ(inner->hears(1), 1);
  calls.clear();
  dbg_modes = DBG_RADIO;
  StdoutCapture out;
  out.start();
  run_until(100000);
  EXPECT_EQ(out.text(), "0: RADIO: Spi Byte event ending for mote 0 at 2700 discarded.\n");
  EXPECT_EQ(calls_of(0), (std::vector<Call>{{2700, 0, 'S', 0}}));
  EXPECT_EQ(inner->hears(1), 0);
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));
}

TEST_F(SpiFifo, PhaseShiftRestartsTheBitClockHalfABitLater) {
  start(2, create_simple_model(), DBG_RADIO);
  send_two(1000, 0xA5, 0x3D);
  dbg_modes = DBG_NONE;
  run_until(1300);
  kes_switch_to_node(0);
  EXPECT_EQ(Fifo::SpiByteFifo::phaseShift(), SUCCESS);
  ASSERT_NE(spiByteEvents[0], nullptr);
  EXPECT_EQ(spiByteEvents[0]->time, 1450);

  dbg_modes = DBG_RADIO;
  StdoutCapture out;
  out.start();
  run_until(1400);
  EXPECT_EQ(out.text(), "0: RADIO: invalid Spi Byte event for mote 0 at 1400 discarded.\n");
  dbg_modes = DBG_NONE;

  // The old event takes no bit off the air; the new one goes on with the
  // byte where it stood and counts eight bits afresh to its boundary, which
  // loads 0x3D.
  run_until(2450);
  EXPECT_EQ(calls_of(0), bit_events(0, 'T', 1100, {1, 0, 1}) +
                             bit_events(0, 'T', 1450, {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1}));
}

TEST_F(SpiFifo, FirstOneBitCapturesEveryWaitingReceiver) {
  start(4, create_simple_model());
  wait_for_capture(1);
  spi_schedule_bit_clock(1, 5000);  // a fallback clock, due later than the capture
  // Node 1's radio takes received bytes, so that the first one can be read.
  Radio::state.of(1).state = Radio::RX_STATE;
  Radio::state.of(1).rec_ptr = &Radio::state.of(1).buffer;
  wait_for_capture(2);
  set_radio_waiting_state(3, WAITING_FOR_ONE_TO_PASS);  // its timing event is still to come

  send_two(1000, 0xAB, 0xCD);
  run_until(1100);  // the sender's first bit, a 1
  ASSERT_NE(spiByteEvents[1], nullptr);
  ASSERT_NE(spiByteEvents[2], nullptr);
  EXPECT_EQ(spiByteEvents[1]->time, 1519);
  EXPECT_EQ(spiByteEvents[2]->time, 1519);
  EXPECT_EQ(spiByteEvents[3], nullptr);
  event_t* const captured = spiByteEvents[1];

  run_until(1300);  // a later 1 bit leaves the captured clock alone
  EXPECT_EQ(spiByteEvents[1], captured);
  EXPECT_EQ(spiByteEvents[1]->time, 1519);

  run_until(1519);
  EXPECT_EQ(radio_waiting_state(1), NOT_WAITING);
  EXPECT_EQ(radio_waiting_state(2), NOT_WAITING);

  // The receiver samples 19 ticks into the sender's bits from the fifth bit
  // after the capturing one; its first byte ends 1119 ticks after that bit.
  run_until(2218);
  EXPECT_EQ(SecDedEncoding::state.of(1).state, SecDedEncoding::IDLE_STATE);
  run_until(2219);
  EXPECT_EQ(SecDedEncoding::state.of(1).state, SecDedEncoding::DECODING_BYTE_1);
  EXPECT_EQ(static_cast<uint8_t>(SecDedEncoding::state.of(1).data1), 0xBC);
  const std::vector<int> heard = {1, 0, 1, 1, 1, 1, 0, 0};  // bits 4 to 11 of AB CD
  EXPECT_EQ(calls_of(1), bit_events(1, 'H', 1519, heard));
  EXPECT_EQ(calls_of(2), bit_events(2, 'H', 1519, heard));
}

TEST_F(SpiFifo, CaptureFollowsTheSendersLinks) {
  start(3, lossy_model("0:1 0.0\n2:0 0.0\n"));
  wait_for_capture(1);
  wait_for_capture(2);  // hears nothing from node 0

  send_two(1000, 0x80, 0x00);
  run_until(1100);
  ASSERT_NE(spiByteEvents[1], nullptr);
  EXPECT_EQ(spiByteEvents[1]->time, 1519);
  EXPECT_EQ(spiByteEvents[2], nullptr);
  EXPECT_EQ(radio_waiting_state(2), WAITING_FOR_ONE_TO_CAPTURE);
}

TEST_F(SpiFifo, CommandsRefusedInTheWrongState) {
  setup_sim(1);
  kes_switch_to_node(0);
  spiByteEvents[0] = nullptr;
  struct Case {
    uint8_t state;
    bool send_refused;  // OPEN still takes a byte
  };
  const Case cases[] = {{Fifo::OPEN, false}, {Fifo::FULL, true}, {Fifo::READING, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.state));
    const Fifo::State before = {0x11, c.state, 0x22, Fifo::RADIO_SENDING};
    Fifo::state.of(0) = before;
    EXPECT_EQ(Fifo::SpiByteFifo::startReadBytes(0), FAIL);
    if (c.send_refused) {
      EXPECT_EQ(Fifo::SpiByteFifo::send(0x99), FAIL);
    }
    const Fifo::State& s = Fifo::state.of(0);
    EXPECT_EQ(s.state, before.state);
    EXPECT_EQ(s.radioState, before.radioState);
    EXPECT_EQ(s.spdr, before.spdr);
    EXPECT_EQ(s.nextByte, before.nextByte);
  }
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));

  Fifo::state.of(0) = {0x11, Fifo::IDLE, 0x22, Fifo::RADIO_IDLE};
  EXPECT_EQ(Fifo::SpiByteFifo::startReadBytes(0), SUCCESS);
  EXPECT_EQ(Fifo::state.of(0).state, Fifo::READING);
  EXPECT_EQ(Fifo::state.of(0).radioState, Fifo::RADIO_RECEIVING);
  EXPECT_EQ(Fifo::state.of(0).spdr, 0);
  // A receiver's bit clock comes from its radio timing, not from here.
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));
  EXPECT_EQ(spiByteEvents[0], nullptr);
}

TEST_F(SpiFifo, BitEventWhileIdleMovesNoBitButCountsOn) {
  start(1, create_simple_model(), DBG_ERROR);
  Fifo::state.of(0) = {0x5A, Fifo::FULL, 0xFF, Fifo::RADIO_IDLE};
  spi_schedule_bit_clock(0, 100);
  StdoutCapture out;
  out.start();
  run_until(799);
  EXPECT_EQ(fifo(0).state, Fifo::FULL);
  run_until(800);
  std::string want;
  for (int i = 0; i < 8; i++) want += "0: SpiByteFifo is seriously wacked\n";
  EXPECT_EQ(out.text(), want);
  // The byte boundary still came after the eighth event.
  EXPECT_EQ(fifo(0).state, Fifo::OPEN);
  EXPECT_EQ(fifo(0).spdr, 0x5A);
  std::vector<Call> stops;
  for (int i = 1; i <= 8; i++) stops.push_back({100 * i, 0, 'S', 0});
  EXPECT_EQ(calls_of(0), stops);
}

}  // namespace
