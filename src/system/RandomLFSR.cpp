/*
 * Steps a per-node register once per draw and returns it masked; init must run first, as it seeds
 * both values.
 */
#include "system/RandomLFSR.h"

#include "types/KES_Msg.h"
#include "types/dbg.h"

namespace RandomLFSR {

PerNode<State> state;

namespace Random {

result_t init() {
  dbg(DBG_BOOT, "RANDOM_LFSR initialized.\n");
  atomic_t a = atomic_start();
  const auto seed = static_cast<uint16_t>(KES_LOCAL_ADDRESS + 1);
  state->shiftReg = static_cast<uint16_t>(seed * 0x3751);
  state->mask = static_cast<uint16_t>(seed * 0x0F85);
  atomic_end(a);
  return SUCCESS;
}

// Node 0 starts at 0x3751: the top bit is clear, so the register becomes 0x6EA3 and the result is
// 0x6EA3 ^ 0x0F85 = 0x6126.
uint16_t rand() {
  atomic_t a = atomic_start();
  uint16_t t = state->shiftReg;
  const bool feedback = (t & 0x8000) != 0;
  t = static_cast<uint16_t>(t << 1);
  if (feedback) t ^= 0x100B;
  t = static_cast<uint16_t>(t + 1);
  state->shiftReg = t;
  const uint16_t result = t ^ state->mask;
  atomic_end(a);
  return result;
}

}  // namespace Random
}  // namespace RandomLFSR
