// Counters: named per-node figures an application adds to the statistics
// file (-stats=), one column each. A counter is a global object defined in
// one of the application's source files; its value is kept for the whole
// run, over restarts of the node. Bumping one is an add to a table by node.
//
//   Counters::Counter delivered{"delivered"};
//   ...
//   delivered.add();
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/per_node.h"

namespace Counters {

enum class Kind : uint8_t {
  count,  // a sum: add()
  time,   // the simulated time of the last mark(), in seconds; empty if never marked
  mean,   // the mean of the values given to sample(); empty if none
};

class Counter {
 public:
  // `name` is the column's: lower-case letters, digits and '_', unique
  // among the application's counters (checked when the run starts).
  explicit Counter(const char* name, Kind kind = Kind::count);
  Counter(const Counter&) = delete;
  Counter& operator=(const Counter&) = delete;

  // For the current node.
  void add(int64_t n = 1) { cells_[kes_running_node()].sum += n; }
  void mark();
  void sample(int64_t v) { sample_for(kes_running_node(), v); }
  // For another node, as the simulation alone can do it: a sink crediting
  // the node a packet came from. A number beyond the node table is ignored.
  void add_for(int node, int64_t n = 1) {
    if (node >= 0 && node < KESNODES) cells_[node].sum += n;
  }
  void sample_for(int node, int64_t v) {
    if (node < 0 || node >= KESNODES) return;
    cells_[node].sum += v;
    cells_[node].samples++;
  }

  const char* name() const { return name_; }
  Kind kind() const { return kind_; }
  // The column's text for `node`.
  void format(int node, char* out, size_t size) const;

 private:
  struct Cell {
    int64_t sum;
    int64_t samples;  // mark() or sample() calls
  };
  const char* name_;
  Kind kind_;
  NodeTable<Cell> cells_{};
};

// The counters defined, in the order of their names (so that the columns do
// not depend on the order the linker initialises source files in).
int count();
const Counter& at(int i);
// A name that is malformed or taken twice, for the start-up error; null if none.
const char* bad_name();

}  // namespace Counters
