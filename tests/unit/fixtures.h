// Shared helpers for the unit tests: a fresh simulation of a few nodes, a
// way to run it, and capture of what it prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/pc/lirra.h"
#include "types/dbg.h"

namespace lirra_test {

// Prepares the simulation state the way start-up does, without the models:
// node count, an empty queue, the given debug categories, time 0, node 0
// current.
void setup_sim(int num_nodes, KES_dbg_mode modes = DBG_NONE);

// Runs tasks and events in main-loop order until no event due at or before
// `until` remains; the tasks posted by the last event are run too.
void run_until(int64_t until);

// Collects what the simulator prints on standard output between start() and
// text().
class StdoutCapture {
 public:
  void start();
  std::string text();  // stops capturing and returns the output
 private:
  bool active_ = false;
};

}  // namespace lirra_test
