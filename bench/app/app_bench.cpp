// Whole-application speed: the run of `lirra -t=S N` (`lirra -fast -t=S N`
// when the third argument is 1), with every debug category off: the same
// draws from the generator (the spatial model's positions, then the boot
// times over the first ten seconds), the same hardware start-up and the same
// main loop, so node 0 ends with the same count at the same time. One
// iteration simulates S seconds (the second argument). Besides the speed
// counters it reports node 0's final count of responders and the simulated
// time at which that count was reached. LIRRA_SEED seeds the generator as it
// does for the executable.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "../simple_cell.h"
#include "apps/lirra/RfmToIntM.h"
#include "platform/pc/Lirra.h"
#include "platform/pc/hardware/hardware.h"
#include "platform/pc/models/adc_model.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/models/spatial_model.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "platform/pc/seed.h"
#include "system/sched.h"
#include "types/dbg.h"

namespace {

constexpr int64_t kBootWindow = 10 * TICKS_PER_SECOND;  // the executable's default

// The generator as the executable leaves it before its first draw: seeded
// with LIRRA_SEED, or unseeded, which is seed 1.
unsigned start_seed() {
  const char* text = getenv("LIRRA_SEED");
  return text != nullptr ? static_cast<unsigned>(strtoul(text, nullptr, 10)) : 1;
}

// Start-up as the executable does it, without the front end and the EEPROM.
void fresh_cell(int nodes, bool fast) {
  seed_generator(start_seed());
  start_simple_cell(nodes);
  kes_state.space = create_simple_spatial_model();
  kes_state.space->init();  // draws the positions before the boot times
  kes_state.adc = create_generic_adc_model();
  kes_state.adc->init();
  init_hardware();
  if (fast) {
    queue_use_fifo_order(&kes_state.queue);
    queue_group_in_step(&kes_state.queue);
  }
  channel_mon_let_listeners_sleep(fast);
  spi_step_in_groups(fast);
  channel_mon_step_in_groups(fast);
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
  const bool fast = state.range(2) != 0;
  int64_t events = 0;
  double wall = 0;
  int count = 0;
  int64_t reached = 0;
  for (auto _ : state) {
    fresh_cell(nodes, fast);
    events = 0;
    count = 0;
    reached = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // The executable's loop: the limit is tested before the tasks. The count
    // is looked at after the tasks and after each event, so that a change
    // carries the time at which it happened.
    auto look = [&] {
      const int c = RfmToIntM::state.of(0).counter;
      if (c != count) {
        count = c;
        reached = kes_state.kes_time;
      }
    };
    while (kes_state.kes_time < until || queue_in_group(&kes_state.queue)) {
      while (KESH_run_next_task()) {
      }
      look();
      if (!queue_handle_next_event(&kes_state.queue)) break;
      events++;
      look();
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
    ->Args({100, 60, 0})
    ->Args({100, 60, 1})
    ->Args({1000, 60, 0})
    ->Args({1000, 60, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// LIRRA_BENCH_UNTIL=S adds runs of S simulated seconds of 1000 nodes, or of
// LIRRA_BENCH_NODES, in both modes: to see where node 0's count stops
// growing, or to run other sizes and seeds (bench/fast_vs_exact.py).
int main(int argc, char** argv) {
  if (const char* until = getenv("LIRRA_BENCH_UNTIL")) {
    const char* nodes = getenv("LIRRA_BENCH_NODES");
    const int n = nodes != nullptr ? atoi(nodes) : 1000;
    const int s = atoi(until);
    if (s != 60 || (n != 100 && n != 1000))  // those two are there already
      for (int fast = 0; fast <= 1; fast++)
        benchmark::RegisterBenchmark("BM_Application", BM_Application)
            ->Args({n, s, fast})
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
