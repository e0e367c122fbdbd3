// The simulation state shared by the whole simulator, and its time texts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/pc/per_node.h"
#include "platform/pc/queue/event_queue.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

struct rfm_model;
struct adc_model;
struct spatial_model;

// The potentiometer setting a started node has; nothing reads it.
inline constexpr int32_t kStartPotSetting = 73;

struct KES_node_state {
  int64_t time;         // boot time as drawn; then the time of the last start or stop
  int32_t pot_setting;  // kStartPotSetting once the node has started
};
using KES_node_state_t = KES_node_state;

struct KES_state {
  int16_t current_node;   // node whose code is running; first, for per_node.h
  int16_t num_nodes;      // simulated nodes
  int32_t radio_kb_rate;  // nominal radio rate, only reported
  int64_t kes_time;       // current simulated time in ticks
  NodeTable<KES_node_state_t> node_state;
  event_queue_t queue;
  const rfm_model* rfm;
  const adc_model* adc;
  const spatial_model* space;
  NodeTable<bool> moteOn;  // true while the node runs
};
using KES_state_t = KES_state;
// per_node.h reads the running node as the first field of kes_state.
static_assert(std::is_standard_layout_v<KES_state> && offsetof(KES_state, current_node) == 0);

extern KES_state_t kes_state;

inline constexpr int64_t TICKS_PER_SECOND = 4000000;

// The simulation thread's clock and current node, copied where it changes
// them, so that the front end's threads read them without a data race.
namespace vantrel_published {
extern std::atomic<int64_t> time;
extern std::atomic<int16_t> node;
}  // namespace vantrel_published

inline void vantrel_publish_time(int64_t time) {
  vantrel_published::time.store(time, std::memory_order_relaxed);
}
inline void vantrel_publish_node(int16_t node) {
  vantrel_published::node.store(node, std::memory_order_relaxed);
}
// Makes `node` the one whose code runs: the node that module state and debug
// lines refer to, and the address the node's own code reads. Inline: the
// queue does it before every event.
inline void kes_switch_to_node(int node) {
  kes_state.current_node = static_cast<int16_t>(node);
  vantrel_publish_node(kes_state.current_node);
  atomic_t s = atomic_start();
  KES_LOCAL_ADDRESS = static_cast<uint16_t>(node);
  atomic_end(s);
}

// Initialises the spatial, radio and ADC models, in that order.
void kes_state_model_init();

// Writes a simulated time as hours:minutes:seconds.hundred-millionths and
// returns what snprintf returns.
int printOtherTime(char* buf, size_t len, int64_t ftime);
// The current simulated time, as printOtherTime writes it.
int printTime(char* buf, size_t len);
