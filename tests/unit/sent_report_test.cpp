// Sent messages as the front end hears of them: the packet radio and the
// UART report every message they send through the front end's hooks, which
// these tests replace with a recorder.
#include <cstring>
#include <vector>

#include "fixtures.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "system/AMStandard.h"
#include "types/Vantrel.h"

using namespace lirra_test;

namespace {

constexpr uint8_t kOtherType = 9;  // a type without a handler

struct Report {
  uint16_t node;
  uint16_t type;
  long long time;
  KES_Msg msg;
  bool send_pending;  // the message layer had not yet heard sendDone
};
std::vector<Report> reports;
bool wanted = true;
int asked = 0;  // calls of events_wanted

bool record_wanted() {
  asked++;
  return wanted;
}

void record_event(uint16_t node, uint16_t type, long long time, void* data) {
  Report r{node, type, time, {}, AMStandard::state.of(node).state != 0};
  memcpy(&r.msg, data, sizeof r.msg);
  reports.push_back(r);
}

class SentReport : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = vantrel_hooks;
    vantrel_hooks = {record_wanted, record_event};
    reports.clear();
    wanted = true;
    asked = 0;
    setup_sim(2);
    reset_radio_tables();
    kes_state.rfm = create_simple_model();
    kes_state.rfm->init();
    for (int n = 0; n < 2; n++) {
      kes_switch_to_node(n);
      power_on(n);
      DorsaHighSpeedRadioM::Control::init();
    }
    kes_switch_to_node(0);
  }
  void TearDown() override { vantrel_hooks = saved_; }

  // Sends msg from node 0 through the message layer and runs until the layer
  // has its sendDone; returns the time it came.
  int64_t send_from_node0(uint16_t address) {
    kes_switch_to_node(0);
    msg.length = 4;
    for (int i = 0; i < 4; i++) msg.data[i] = static_cast<int8_t>(0x21 * (i + 1));
    EXPECT_EQ(AMStandard::SendMsg::send(kOtherType, address, 4, &msg), SUCCESS);
    const bool done = run_until(200000, [] { return AMStandard::state.of(0).state == 0; });
    EXPECT_TRUE(done);
    return kes_state.kes_time;
  }

  KES_Msg msg{};

 private:
  vantrel_hooks_t saved_{};
};

}  // namespace

// One report per packet, at the sendDone's time and just before it: the
// buffer as sent, with ack recorded and crc 1, while the buffer itself keeps
// the computed CRC.
TEST_F(SentReport, RadioReportsEachPacketBeforeSendDone) {
  const int64_t done = send_from_node0(1);
  ASSERT_EQ(reports.size(), 1u);
  const Report& r = reports[0];
  EXPECT_EQ(r.type, AM_RADIOMSGSENTEVENT);
  EXPECT_EQ(r.node, 0);
  EXPECT_EQ(r.time, done);
  EXPECT_TRUE(r.send_pending);
  EXPECT_EQ(r.msg.crc, 1);
  EXPECT_NE(msg.crc, 1);
  EXPECT_EQ(msg.ack, 1);
  KES_Msg expected = msg;
  expected.crc = 1;
  EXPECT_EQ(0, memcmp(&r.msg, &expected, sizeof expected));
  EXPECT_EQ(asked, 1);
}

// With no front end to reach, the radio builds and sends no report, and the
// send completes all the same.
TEST_F(SentReport, RadioSkipsTheReportNobodyWants) {
  wanted = false;
  send_from_node0(1);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(msg.ack, 1);
}

// A UART message is reported when its transfer starts, with crc 1; the
// transfer's completion 1600 ticks later adds no report.
TEST_F(SentReport, UartReportsTheMessageWhenItsTransferStarts) {
  run_until(5000);
  const int64_t start = kes_state.kes_time;
  ASSERT_GT(start, 0);
  const int64_t done = send_from_node0(KES_UART_ADDR);
  ASSERT_EQ(reports.size(), 1u);
  const Report& r = reports[0];
  EXPECT_EQ(r.type, AM_UARTMSGSENTEVENT);
  EXPECT_EQ(r.node, 0);
  EXPECT_EQ(r.time, start);
  EXPECT_EQ(done, start + 1600);
  EXPECT_TRUE(r.send_pending);
  EXPECT_EQ(r.msg.crc, 1);
  EXPECT_EQ(0, memcmp(&r.msg, &msg, sizeof msg));
}
