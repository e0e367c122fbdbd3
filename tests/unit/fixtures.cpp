#include "fixtures.h"

#include <cstdio>

#include "platform/pc/queue/event_queue.h"
#include "system/sched.h"

namespace lirra_test {

void setup_sim(int num_nodes, KES_dbg_mode modes) {
  dbg_modes = modes;
  kes_state.num_nodes = static_cast<int16_t>(num_nodes);
  kes_state.kes_time = 0;
  kes_state.current_node = 0;
  queue_init(&kes_state.queue);
}

void run_until(int64_t until) {
  for (;;) {
    while (KESH_run_next_task()) {
    }
    const int64_t next = queue_peek_event_time(&kes_state.queue);
    if (next < 0 || next > until) break;
    queue_handle_next_event(&kes_state.queue);
  }
}

void StdoutCapture::start() {
  fflush(stdout);
  testing::internal::CaptureStdout();
  active_ = true;
}

std::string StdoutCapture::text() {
  if (!active_) return {};
  fflush(stdout);
  active_ = false;
  return testing::internal::GetCapturedStdout();
}

}  // namespace lirra_test
