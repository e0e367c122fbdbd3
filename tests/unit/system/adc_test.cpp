// The node's converter: a conversion completes ADC_LATENCY ticks after
// getData with the value model's reading at that time, one at a time per
// node, and never for a node that lost power meanwhile. What it reports is
// seen through the front end's hooks and the adc debug line.
#include <vector>

#include "fixtures.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/models/adc_model.h"
#include "platform/pc/models/rfm_model.h"
#include "system/ADCC.h"
#include "types/Vantrel.h"

using namespace lirra_test;

namespace {

struct Ready {
  uint16_t node;
  long long time;
  uint8_t port;
  uint16_t data;
};
std::vector<Ready> ready;

bool wanted() { return true; }
void record(uint16_t node, uint16_t type, long long time, void* data) {
  if (type != AM_ADCDATAREADYEVENT) return;
  const auto* ev = static_cast<const ADCDataReadyEvent*>(data);
  ready.push_back({node, time, ev->port, ev->data});
}

class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = vantrel_hooks;
    vantrel_hooks = {wanted, record};
    ready.clear();
    setup_sim(4, DBG_ADC);
    kes_state.adc = create_generic_adc_model();
    kes_state.adc->init();
    reset_radio_tables();
    kes_state.rfm = create_simple_model();
    kes_state.rfm->init();
    for (int n = 0; n < 4; n++) power_on(n);
  }
  void TearDown() override { vantrel_hooks = saved_; }

  static result_t get_data(int node, uint8_t port) {
    kes_switch_to_node(node);
    return ADCC::ADC::getData(port);
  }

 private:
  vantrel_hooks_t saved_{};
};

}  // namespace

TEST_F(Converter, ConversionReadsTheSetValueAfterTheLatency) {
  set_adc_value(3, 7, 500);
  kes_state.kes_time = 1000;
  StdoutCapture out;
  out.start();
  ASSERT_EQ(get_data(3, 7), SUCCESS);
  EXPECT_EQ(get_data(3, 7), FAIL);     // one conversion at a time per node
  EXPECT_EQ(get_data(2, 7), SUCCESS);  // another node converts on its own
  run_until(1000 + ADC_LATENCY - 1);
  EXPECT_TRUE(ready.empty());
  run_until(1000 + ADC_LATENCY);
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_EQ(ready[0].node, 3);
  EXPECT_EQ(ready[0].time, 1000 + ADC_LATENCY);
  EXPECT_EQ(ready[0].port, 7);
  EXPECT_EQ(ready[0].data, 500);
  EXPECT_EQ(ready[1].node, 2);
  EXPECT_LE(ready[1].data, 1023);  // nothing set: a random 10-bit reading
  const std::string text = out.text();
  EXPECT_NE(text.find("3: ADC: Data ready on port 7: 500.\n"), std::string::npos) << text;
  // Done: the node may convert again.
  EXPECT_EQ(get_data(3, 7), SUCCESS);
}

TEST_F(Converter, ValueIsReadAtCompletionNotAtTheRequest) {
  set_adc_value(1, 1, 10);
  ASSERT_EQ(get_data(1, 1), SUCCESS);
  set_adc_value(1, 1, 20);
  run_until(ADC_LATENCY);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].data, 20);
}

// Off before the conversion completes: nothing while off, nothing once on
// again, and the restarted node can convert at once.
TEST_F(Converter, NodeThatLostPowerGetsNoResult) {
  set_adc_value(1, 1, 300);
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "turned on again" : "left off");
    ready.clear();
    const int64_t t0 = kes_state.kes_time;
    ASSERT_EQ(get_data(1, 1), SUCCESS);
    lirra_stop_mote(1);
    if (restart) {
      power_on(1);  // a start's reset, without the rest of the node's start-up
      ASSERT_EQ(get_data(1, 1), SUCCESS);
    }
    run_until(t0 + 10 * ADC_LATENCY);
    if (restart) {
      ASSERT_EQ(ready.size(), 1u);  // the new conversion's only
      EXPECT_EQ(ready[0].data, 300);
    } else {
      EXPECT_TRUE(ready.empty());
      power_on(1);
    }
    kes_state.kes_time = t0 + 10 * ADC_LATENCY;
  }
}
