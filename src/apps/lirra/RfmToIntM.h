// RfmToIntM: the receiver that runs the session protocol. Node 0 starts a
// session; every node joins the first time it hears a newer session number,
// answers with its own response number towards the node it heard it from,
// acknowledges and relays the responses of the nodes below it, and counts
// the distinct origins it relayed.
#pragma once

#include <cstdint>

#include "platform/pc/per_node.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace RfmToIntM {

inline constexpr uint32_t SESSION_DELAY = 10000;  // timer ticks from node 0's start
inline constexpr uint16_t SESSION_STEP = 2;       // session numbers are even

struct State {
  uint16_t lastSeq;             // the session this node is in; 0 before any
  uint16_t requester;           // the node it first heard this session from
  uint16_t received[KESNODES];  // entry a is 1 once origin a has been counted
  int32_t counter;              // distinct origins counted in this session
};
extern PerNode<State> state;

namespace StdControl {
result_t init();
result_t start();
result_t stop();
}  // namespace StdControl

namespace ReceiveIntMsg {
KES_MsgPtr receive(KES_MsgPtr m);
}  // namespace ReceiveIntMsg

namespace Timer {
result_t fired();
}  // namespace Timer

namespace Output {
result_t outputComplete(result_t success);
}  // namespace Output

}  // namespace RfmToIntM
