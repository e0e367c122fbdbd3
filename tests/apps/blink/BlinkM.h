// BlinkM: the smallest application on the node OS, beside the session
// protocol: it toggles the red LED at every expiry of a repeating timer.
// Built as lirra-blink, it shows that the simulator and the node OS serve
// an application through its wiring alone.
#pragma once

#include <cstdint>

#include "platform/pc/per_node.h"
#include "system/kes.h"

namespace BlinkM {

inline constexpr uint32_t PERIOD = 512;  // timer ticks: half a second

struct State {
  uint8_t lit;  // whether the red LED is on
};
extern PerNode<State> state;

namespace StdControl {
result_t init();
result_t start();
result_t stop();
}  // namespace StdControl

namespace Timer {
result_t fired();
}  // namespace Timer

}  // namespace BlinkM
