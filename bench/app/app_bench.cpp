// Whole-application speed: N nodes in one error-free cell boot over the
// first ten seconds, as a plain `lirra -t=S N` run does, and run the session
// protocol with every debug category off. One iteration simulates S seconds
// (the second argument). Besides the speed counters it reports node 0's
// final count of responders and the simulated time at which that count was
// reached.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "app/RfmToIntM.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/hardware/hardware.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "system/sched.h"
#include "types/dbg.h"

#include "../simple_cell.h"

namespace {

constexpr int64_t kBootWindow = 10 * TICKS_PER_SECOND;  // the executable's default

// Start-up as the executable does it, without the front end and the EEPROM.
void fresh_cell(int nodes) {
  srand(1);
  start_simple_cell(nodes);
  for (int i = 0; i < nodes; i++) {
    lirra_initialise_node(i);
    kes_state.moteOn[i] = false;
    auto* boot = static_cast<event_t*>(malloc(sizeof(event_t)));
    *boot = event_t{};
    boot->mote = i;
    boot->time = i + rand() % kBootWindow;
    boot->handle = event_boot_handle;
    boot->cleanup = event_default_cleanup;
    boot->force = 1;
    queue_insert_event(&kes_state.queue, boot);
  }
}

void BM_Application(benchmark::State& state) {
  const int nodes = static_cast<int>(state.range(0));
  const int64_t until = state.range(1) * TICKS_PER_SECOND;
  int64_t events = 0;
  double wall = 0;
  int count = 0;
  int64_t reached = 0;
  for (auto _ : state) {
    fresh_cell(nodes);
    events = 0;
    count = 0;
    reached = 0;
    const auto t0 = std::chrono::steady_clock::now();
    while (kes_state.kes_time < until) {
      while (KESH_run_next_task()) {
      }
      if (!queue_handle_next_event(&kes_state.queue)) break;
      events++;
      const int c = RfmToIntM::state.of(0).counter;
      if (c != count) {
        count = c;
        reached = kes_state.kes_time;
      }
    }
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const double sim = static_cast<double>(until) / TICKS_PER_SECOND;
  state.counters["sim_s_per_wall_s"] = sim / wall;
  state.counters["events_per_sim_s"] = static_cast<double>(events) / sim;
  state.counters["ns_per_event"] = wall * 1e9 / static_cast<double>(events);
  state.counters["node0_count"] = count;
  state.counters["count_reached_s"] = static_cast<double>(reached) / TICKS_PER_SECOND;
}

}  // namespace

BENCHMARK(BM_Application)
    ->Args({100, 60})
    ->Args({1000, 60})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// LIRRA_BENCH_UNTIL=S adds a 1000-node run of S simulated seconds, to see
// where node 0's count stops growing.
int main(int argc, char** argv) {
  if (const char* until = getenv("LIRRA_BENCH_UNTIL"))
    benchmark::RegisterBenchmark("BM_Application", BM_Application)
        ->Args({1000, atoi(until)})
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
