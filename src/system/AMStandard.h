// AMStandard: the node's active-message layer. It sends one buffer at a time,
// to the UART or the radio by destination address, from a task; it filters
// received packets by CRC status, group and address and hands each to the
// handler of its type; it counts the packets of every activity-timer period.
#pragma once

#include <cstdint>

#include "platform/pc/per_node.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace AMStandard {

// The activity timer's id in the timer service, and its period in ticks.
inline constexpr uint8_t ACTIVITY_TIMER_ID = 1;
inline constexpr uint32_t ACTIVITY_PERIOD = 1000;

struct State {
  bool state;         // TRUE from an accepted send until its send-done
  KES_MsgPtr buffer;  // the buffer being sent
  uint16_t counter;   // packets received in this activity period, wraps
};
extern PerNode<State> state;

namespace Control {
result_t init();
result_t start();
result_t stop();
}  // namespace Control

namespace SendMsg {
result_t send(uint8_t id, uint16_t address, uint8_t length, KES_MsgPtr msg);
result_t default_sendDone(uint8_t id, KES_MsgPtr msg, result_t success);
}  // namespace SendMsg

namespace ReceiveMsg {
KES_MsgPtr default_receive(uint8_t id, KES_MsgPtr msg);
}  // namespace ReceiveMsg

// The argument-less sendDone signalled after every send-done; nobody uses it.
result_t default_sendDone();

namespace RadioReceive {
// Takes a received packet; returns the buffer the caller fills next.
KES_MsgPtr receive(KES_MsgPtr msg);
}  // namespace RadioReceive
namespace UARTReceive {
KES_MsgPtr receive(KES_MsgPtr msg);
}  // namespace UARTReceive
namespace RadioSend {
// A radio send has finished; the buffer is back with its owner.
result_t sendDone(KES_MsgPtr msg, result_t success);
}  // namespace RadioSend
namespace UARTSend {
result_t sendDone(KES_MsgPtr msg, result_t success);
}  // namespace UARTSend

namespace ActivityTimer {
result_t fired();
}  // namespace ActivityTimer

// The task that hands the buffer to the UART or the radio.
void sendTask();

}  // namespace AMStandard
