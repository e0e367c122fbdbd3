// The node's shift-register generator: seeding from the node's address and
// the sequence each node draws.
#include <cstdint>
#include <vector>

#include "fixtures.h"
#include "system/RandomLFSR.h"

using namespace lirra_test;
namespace R = RandomLFSR;

namespace {

// A fresh simulation whose nodes' generators are as after a node reset.
void fresh(int nodes, KES_dbg_mode modes = DBG_NONE) {
  setup_sim(nodes, modes);
  for (int n = 0; n < nodes; n++) R::state.reset(n);
}

TEST(RandomLFSR, InitSeedsFromTheAddress) {
  fresh(2, DBG_BOOT);
  StdoutCapture out;
  out.start();
  kes_switch_to_node(1);
  EXPECT_EQ(R::Random::init(), SUCCESS);
  EXPECT_EQ(out.text(), "1: RANDOM_LFSR initialized.\n");
  EXPECT_EQ(R::state.of(1).shiftReg, 0x6EA2);
  EXPECT_EQ(R::state.of(1).mask, 0x1F0A);
  EXPECT_EQ(R::state.of(0).shiftReg, 0);  // other nodes untouched
}

// Each node keeps its own register: drawing alternately from two nodes gives
// each its own sequence.
TEST(RandomLFSR, EachNodeDrawsItsOwnSequence) {
  fresh(2);
  kes_switch_to_node(0);
  R::Random::init();
  EXPECT_EQ(R::state.of(0).shiftReg, 0x3751);
  EXPECT_EQ(R::state.of(0).mask, 0x0F85);
  kes_switch_to_node(1);
  R::Random::init();

  const std::vector<uint16_t> want0 = {0x6126, 0xD2C2, 0xA503, 0x4A8D, 0x8594};
  const std::vector<uint16_t> want1 = {0xC24F, 0xB588};
  std::vector<uint16_t> got0, got1;
  for (size_t i = 0; i < want0.size(); i++) {
    kes_switch_to_node(0);
    got0.push_back(R::Random::rand());
    if (i < want1.size()) {
      kes_switch_to_node(1);
      got1.push_back(R::Random::rand());
    }
  }
  EXPECT_EQ(got0, want0);
  EXPECT_EQ(got1, want1);
  // The register keeps the value before the mask is applied.
  EXPECT_EQ(R::state.of(0).shiftReg, 0x8594 ^ 0x0F85);
}

TEST(RandomLFSR, UninitialisedRegisterCountsUp) {
  fresh(1);
  kes_switch_to_node(0);
  EXPECT_EQ(R::Random::rand(), 1);
  EXPECT_EQ(R::Random::rand(), 3);
  EXPECT_EQ(R::Random::rand(), 7);
}

}  // namespace
