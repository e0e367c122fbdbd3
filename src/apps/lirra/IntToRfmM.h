// IntToRfmM: the sender. Values handed to Output wait in a circular
// retransmission buffer with their destination and the transmissions still
// to make; each resend-timer expiry sends the head, and its send-done drops
// it or moves it to the back, so that all queued values take turns.
#pragma once

#include <cstdint>

#include "apps/lirra/IntMsg.h"
#include "platform/pc/per_node.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace IntToRfmM {

inline constexpr int QUEUE_SLOTS = 50;  // one stays free: at most 49 values
inline constexpr int32_t MAX_RETRANS = 50;

// Fields of one queue entry.
inline constexpr int ENTRY_VALUE = 0;
inline constexpr int ENTRY_DEST = 1;
inline constexpr int ENTRY_COUNT = 2;  // transmissions still to make; 0: withdrawn

struct State {
  bool pending;                     // TRUE from a send of data until its send-done
  KES_Msg data;                     // the one buffer of every transmission
  uint16_t buffer[QUEUE_SLOTS][3];  // value, destination, count
  int32_t MaxReTrans;               // transmissions of a value that is not one-time
  int32_t start;                    // head: the oldest entry
  int32_t end;                      // the slot the next value takes
};
extern PerNode<State> state;

namespace StdControl {
result_t init();
result_t start();
result_t stop();
}  // namespace StdControl

namespace Output {
result_t output(uint16_t seq, uint16_t dest, bool onetime, int counter);
void removeCmd(uint16_t val);
void removeAll();
}  // namespace Output

namespace Send {
result_t sendDone(KES_MsgPtr msg, result_t success);
}  // namespace Send

namespace ResendTimer {
result_t fired();
}  // namespace ResendTimer

}  // namespace IntToRfmM
