#include "system/AMStandard.h"

// Until the message layer above the radio is wired in, a received packet is
// handed straight back to the radio and a finished send is acknowledged.
// Both are weak so that a test program can stand in for the layer here.
namespace AMStandard {
namespace RadioReceive {
__attribute__((weak)) KES_MsgPtr receive(KES_MsgPtr msg) { return msg; }
}  // namespace RadioReceive
namespace RadioSend {
__attribute__((weak)) result_t sendDone(KES_MsgPtr, result_t) { return SUCCESS; }
}  // namespace RadioSend
}  // namespace AMStandard
