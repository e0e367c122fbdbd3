// ShowM: shows the low three bits of the last counter heard on the LEDs
// (red the lowest bit, then green, then yellow).
#pragma once

#include <cstdint>

#include "platform/pc/per_node.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace ShowM {

struct State {
  uint16_t heard;  // the counter to show, kept from receive to the task
};
extern PerNode<State> state;

namespace StdControl {
result_t init();
result_t start();
result_t stop();
}  // namespace StdControl

namespace ReceiveCounter {
KES_MsgPtr receive(KES_MsgPtr msg);
}  // namespace ReceiveCounter

}  // namespace ShowM
