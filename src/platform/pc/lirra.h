// The simulation state shared by the whole simulator, and the per-node
// storage that gives every module variable one copy per node.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

#include "platform/pc/queue/event_queue.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

struct rfm_model;
struct adc_model;
struct spatial_model;

struct KES_node_state {
  int64_t time;         // boot time as drawn; then the time of the last start or stop
  int32_t pot_setting;  // 73 once the node has started
};
using KES_node_state_t = KES_node_state;

// A simulator-side table indexed by node number. Unlike module state it is
// not reset when a node starts.
template <class T>
using NodeTable = std::array<T, KESNODES>;

struct KES_state {
  int64_t kes_time;       // current simulated time in ticks
  int32_t radio_kb_rate;  // nominal radio rate, only reported
  int16_t num_nodes;      // simulated nodes
  int16_t current_node;   // node whose code is running
  NodeTable<KES_node_state_t> node_state;
  event_queue_t queue;
  rfm_model* rfm;
  adc_model* adc;
  spatial_model* space;
  NodeTable<bool> moteOn;  // true while the node runs
};
using KES_state_t = KES_state;

extern KES_state_t kes_state;

inline constexpr int64_t TICKS_PER_SECOND = 4000000;

// Initialises the spatial, radio and ADC models, in that order.
void kes_state_model_init();

// One copy of a module's variables per node. Module code reaches the current
// node's copy with -> or *, and never names a node; the simulator side and
// tests use of(). A reset is the same as fresh zeroed memory.
template <class State>
class PerNode {
  static_assert(std::is_trivially_copyable_v<State>);

 public:
  State& operator*() { return nodes_[kes_state.current_node]; }
  State* operator->() { return &nodes_[kes_state.current_node]; }
  State& of(int node) { return nodes_[node]; }
  void reset(int node) { nodes_[node] = State{}; }

 private:
  std::array<State, KESNODES> nodes_{};
};
