// CollectM: multi-hop collection of ADC readings towards node 0 over a tree
// that periodic beacons build. Every node but node 0 reads ADC port 1 every
// sample period and sends the reading to its parent; every node forwards
// what it receives to its own parent, one hop at a time with the message
// layer's acknowledgements; node 0 prints each reading it receives once.
#pragma once

#include <cstdint>

#include "apps/collect/CollectMsg.h"
#include "apps/collect/LinkEstimator.h"
#include "platform/pc/per_node.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace CollectM {

// One repeating timer counts the sample and beacon periods in steps of
// TICK_INTERVAL timer ticks (1/1024 s), 1/16 s; the other times the wait
// before a reading is sent again.
inline constexpr uint32_t TICK_INTERVAL = 64;
inline constexpr uint16_t SAMPLE_PERIOD = 80;  // steps between two readings, 5 s
inline constexpr uint16_t SAMPLE_JITTER = 8;   // steps at most added to each, 0.5 s
inline constexpr uint16_t BEACON_PERIOD = 48;  // steps between two beacons, 3 s
inline constexpr uint16_t BEACON_JITTER = 8;   // steps at most added to each, 0.5 s
// Timer ticks at most waited before a reading not acknowledged goes again,
// about 0.1 s: a random wait, so that two senders hidden from each other
// whose packets collided at their parent do not collide again.
inline constexpr uint32_t RETRY_BACKOFF = 128;
inline constexpr uint8_t SAMPLE_PORT = 1;  // the ADC port read
inline constexpr uint16_t SINK = 0;        // the node the readings go to
// Transmissions of one reading to one parent beyond the first before the
// link counts as dead.
inline constexpr uint8_t MAX_RETRIES = 5;
inline constexpr int QUEUE_SIZE = 6;  // readings waiting to go to the parent
inline constexpr int SEEN_SIZE = 16;  // readings remembered against duplicates
// A reading that has travelled this many hops is going round a loop.
inline constexpr uint8_t MAX_HOPS = 32;
inline constexpr uint32_t TICKS_PER_MS = 4000;  // simulator ticks

struct Seen {
  uint16_t origin;
  uint16_t seqno;
  uint8_t used;
};

struct State {
  LinkEstimator::Table neighbours;
  uint16_t parent;  // COLLECT_NO_PARENT while there is none
  uint8_t hops;     // ours: the parent's + 1, 0 at node 0, COLLECT_NO_ROUTE without a parent
  uint8_t shown;    // hops as the LEDs show them, mod 8
  uint16_t beaconSeqno;
  uint16_t readingSeqno;
  // The readings to send, oldest first, as they arrived (hops travelled).
  CollectReading queue[QUEUE_SIZE];
  uint8_t queueHead;
  uint8_t queueCount;
  uint8_t retries;       // failed transmissions of the head to the parent
  Seen seen[SEEN_SIZE];  // ring of the readings accepted lately
  uint8_t seenNext;
  bool beaconDue;       // a beacon waits for the buffer
  bool ageDue;          // a beacon period has passed: the neighbours age
  bool retryWait;       // the head waits for the retry timer before it goes again
  uint16_t sampleLeft;  // steps to the next reading
  uint16_t beaconLeft;  // steps to the next beacon
  bool sending;         // msg belongs to the message layer until sendDone
  bool sendingBeacon;   // what msg holds while sending
  KES_Msg msg;
  // What finish reports.
  uint32_t generated;  // readings this node took
  uint32_t forwarded;  // other nodes' readings this node sent on, acknowledged
  uint32_t delivered;  // readings that reached node 0 here
  uint32_t dropped;    // readings lost here: queue full, or gone round a loop
};
extern PerNode<State> state;

namespace StdControl {
result_t init();
result_t start();
result_t stop();
}  // namespace StdControl
namespace TickTimer {
result_t fired();
}  // namespace TickTimer
namespace RetryTimer {
result_t fired();
}  // namespace RetryTimer
namespace ADC {
result_t dataReady(uint8_t port, uint16_t data);
}  // namespace ADC
namespace SendBeacon {
result_t sendDone(KES_MsgPtr msg, result_t success);
}  // namespace SendBeacon
namespace SendReading {
result_t sendDone(KES_MsgPtr msg, result_t success);
}  // namespace SendReading
namespace ReceiveBeacon {
KES_MsgPtr receive(KES_MsgPtr msg);
}  // namespace ReceiveBeacon
namespace ReceiveReading {
KES_MsgPtr receive(KES_MsgPtr msg);
}  // namespace ReceiveReading
void finish();

// Tasks.
void sendNext();
void updateRoute();

}  // namespace CollectM
