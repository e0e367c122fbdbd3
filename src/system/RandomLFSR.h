// RandomLFSR: a node's own 16-bit feedback shift register generator, seeded
// from its address so that every node draws its own repeatable sequence.
#pragma once

#include <cstdint>

#include "interfaces/Random.h"
#include "platform/pc/per_node.h"
#include "system/kes.h"

namespace RandomLFSR {

struct State {
  uint16_t shiftReg;
  uint16_t mask;  // XORed onto every result
};
extern PerNode<State> state;

namespace Random {
result_t init();
uint16_t rand();
}  // namespace Random

}  // namespace RandomLFSR
