// Storage by node: the node limit, module state with one copy per node
// (PerNode) and simulator-side tables indexed by node (NodeTable). Node-OS
// modules include this instead of the simulation state, so they do not pull
// in the event queue.
#pragma once

#include <array>
#include <cstdint>
#include <type_traits>

// Most nodes one run can simulate; every table by node has this many entries.
inline constexpr int KESNODES = 1000;

// &kes_state.current_node: the node whose code is running.
extern const int16_t* const kes_current_node;

// A simulator-side table indexed by node number. Unlike module state it is
// not reset when a node starts.
template <class T>
using NodeTable = std::array<T, KESNODES>;

// One copy of a module's variables per node. Module code reaches the current
// node's copy with -> or *, and never names a node; the simulator side and
// tests use of(). A reset is the same as fresh zeroed memory.
template <class State>
class PerNode {
  static_assert(std::is_trivially_copyable_v<State>);

 public:
  State& operator*() { return nodes_[*kes_current_node]; }
  State* operator->() { return &nodes_[*kes_current_node]; }
  State& of(int node) { return nodes_[node]; }
  void reset(int node) { nodes_[node] = State{}; }

 private:
  NodeTable<State> nodes_{};
};
