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

// The simulation state (platform/pc/sim_state.h). Its first field is the node
// whose code is running, which is all this header reads of it: a load from
// a fixed address, with no pointer to follow on every module access.
struct KES_state;
extern KES_state kes_state;
inline int16_t kes_running_node() { return *reinterpret_cast<const int16_t*>(&kes_state); }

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
  State& operator*() { return nodes_[kes_running_node()]; }
  State* operator->() { return &nodes_[kes_running_node()]; }
  State& of(int node) { return nodes_[node]; }
  void reset(int node) { nodes_[node] = State{}; }

 private:
  NodeTable<State> nodes_{};
};
