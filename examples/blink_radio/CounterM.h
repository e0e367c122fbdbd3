// CounterM: counts the expiries of a repeating timer, toggles the red LED at
// each one and broadcasts the count.
#pragma once

#include <cstdint>

#include "platform/pc/per_node.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace CounterM {

inline constexpr uint32_t PERIOD = 1024;  // timer ticks (1/1024 s): one second

// A module's variables, one copy per node: every node runs this module, and
// the simulator switches between nodes between events. All zero when a node
// starts.
struct State {
  uint16_t counter;  // expiries so far
  uint8_t lit;       // whether the red LED is on
  uint8_t pending;   // msg is the message layer's until its sendDone
  KES_Msg msg;       // the one buffer this node sends from
};
extern PerNode<State> state;

// What it provides: the interfaces its wiring connects it by.
namespace StdControl {
result_t init();
result_t start();
result_t stop();
}  // namespace StdControl

namespace Timer {
result_t fired();
}  // namespace Timer

namespace Send {
result_t sendDone(KES_MsgPtr msg, result_t success);
}  // namespace Send

}  // namespace CounterM
