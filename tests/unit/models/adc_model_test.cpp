#include "platform/pc/models/adc_model.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "fixtures.h"

using namespace lirra_test;

namespace {

// The 10-bit readings the shared generator gives after srand(seed).
std::vector<uint16_t> readings(unsigned seed, int n) {
  srand(seed);
  std::vector<uint16_t> out(n);
  for (auto& v : out) v = static_cast<uint16_t>(rand() % 1024);
  return out;
}

TEST(GenericAdcModel, ReadsRandomUntilAValueIsSet) {
  setup_sim(1);
  const adc_model* m = create_generic_adc_model();
  m->init();
  const std::vector<uint16_t> r = readings(5, 5);
  srand(5);
  // Nothing set: a fresh draw on every read.
  EXPECT_EQ(m->read(3, 7, 0), r[0]);
  EXPECT_EQ(m->read(3, 7, 0), r[1]);

  set_adc_value(3, 7, 500);
  EXPECT_EQ(m->read(3, 7, 0), 500);
  EXPECT_EQ(m->read(3, 7, 123456789), 500);  // the time plays no part
  EXPECT_EQ(m->read(3, 6, 0), r[2]);         // neighbouring port and node stay random
  EXPECT_EQ(m->read(4, 7, 0), r[3]);
  set_adc_value(999, 255, 0);
  EXPECT_EQ(m->read(999, 255, 0), 0);

  set_adc_value(3, 7, 0xFFFF);  // back to random
  EXPECT_EQ(m->read(3, 7, 0), r[4]);
}

TEST(RandomAdcModel, IgnoresSetValues) {
  setup_sim(1);
  const adc_model* m = create_random_adc_model();
  m->init();
  set_adc_value(3, 7, 500);
  const std::vector<uint16_t> r = readings(11, 50);
  srand(11);
  for (uint16_t expected : r) ASSERT_EQ(m->read(3, 7, 0), expected);
}

// Node numbers outside 0..999 are refused with a line (without line end) in
// DBG_ERROR; a refused read gives 0xFFFF and draws nothing.
TEST(GenericAdcModel, RefusesInvalidNodes) {
  setup_sim(1, DBG_ERROR);
  const adc_model* m = create_generic_adc_model();
  m->init();
  const struct {
    int node;
    uint8_t port;
  } cases[] = {{1000, 7}, {-1, 255}, {65536, 0}};
  for (const auto& c : cases) {
    const std::string params =
        "[moteID = " + std::to_string(c.node) + "] [port = " + std::to_string(c.port) + "]";
    StdoutCapture out;
    out.start();
    set_adc_value(c.node, c.port, 500);
    EXPECT_EQ(out.text(),
              "0: GENERIC_ADC_MODEL: trying to set value with invalid parameters: " + params);
    srand(3);
    const int first_draw = rand();
    srand(3);
    out.start();
    EXPECT_EQ(m->read(c.node, c.port, 0), 0xFFFF);
    EXPECT_EQ(out.text(),
              "0: GENERIC_ADC_MODEL: trying to read value with invalid parameters: " + params);
    EXPECT_EQ(rand(), first_draw) << "a refused read must not draw";
  }
  // The refused sets stored nothing anywhere.
  for (int node : {0, 999})
    for (int port = 0; port < ADC_NUM_PORTS_PER_NODE; port++)
      ASSERT_EQ(adcValues[node][port], 0xFFFF) << node << "/" << port;
}

}  // namespace
