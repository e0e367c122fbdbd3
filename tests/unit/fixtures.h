// What the unit tests share: a fresh simulation of a few nodes, a
// way to run it, nodes powered on without booting, clean radio tables, a
// temporary folder and capture of what the simulator prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/pc/queue/event_loop.h"
#include "platform/pc/queue/event_queue.h"
#include "platform/pc/sim_state.h"
#include "system/sched.h"
#include "types/dbg.h"

namespace lirra_test {

// Prepares the simulation state the way start-up does, without the models:
// node count, an empty queue, the given debug categories, time 0, node 0
// current.
void setup_sim(int num_nodes, KES_dbg_mode modes = DBG_NONE);

// Runs tasks and events in main-loop order until no event due at or before
// `until` remains, or until `stop()` holds; the tasks posted by the last
// event are run too. `stop` is asked after the tasks of every step, before
// the next event; returns whether it held.
template <class Stop>
bool run_until(int64_t until, Stop stop) {
  for (;;) {
    while (KESH_run_next_task()) {
    }
    if (stop()) return true;
    const int64_t next = queue_peek_event_time(&kes_state.queue);
    if (next < 0 || next > until) return false;
    queue_handle_next_event(&kes_state.queue);
  }
}
inline void run_until(int64_t until) {
  run_until(until, [] { return false; });
}

// Turns a node on with fresh module state, as a start does, but without
// booting it: its modules run only when a test calls them.
void power_on(int node);

// Nothing on the air, no bit clocks, no node waiting to capture: the radio
// tables by node outlive a test when several run in one process.
void reset_radio_tables();

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `text` to the named file in the folder and returns its path.
  std::string write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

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
