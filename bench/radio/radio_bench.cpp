// Whole-simulation speed of the radio stack: idle nodes whose channel
// monitors sample every 200 ticks, and a busy cell with one node sending
// packets back to back. Each iteration simulates one second; the counters
// give simulated seconds per wall-clock second and ns per handled event.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/pc/Lirra.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "system/AMStandard.h"
#include "system/sched.h"
#include "types/dbg.h"

#include "../simple_cell.h"

namespace {

KES_Msg packet;
bool resend = false;
// An active-message type that no module handles.
constexpr uint8_t kBenchType = 9;

void fresh_cell(int nodes) {
  start_simple_cell(nodes);
  // Nodes boot at scattered times, so their samples fall at scattered ticks.
  for (int i = 0; i < nodes; i++) {
    kes_state.kes_time = (i * 37) % 200;
    lirra_initialise_node(i);
    kes_state.moteOn[i] = true;
    kes_switch_to_node(i);
    DorsaHighSpeedRadioM::Control::init();
  }
  kes_state.kes_time = 0;
}

void send_from_node0() {
  kes_switch_to_node(0);
  packet = KES_Msg{};
  AMStandard::SendMsg::send(kBenchType, KES_BCAST_ADDR, 4, &packet);
  while (KESH_run_next_task()) {
  }
}

// Runs the main loop until one more simulated second has passed.
int64_t run_one_second() {
  const int64_t until = kes_state.kes_time + TICKS_PER_SECOND;
  int64_t events = 0;
  while (kes_state.kes_time < until) {
    while (KESH_run_next_task()) {
    }
    // The busy cell's sender sends again as soon as its message layer is
    // free.
    if (resend && !AMStandard::state.of(0).state) send_from_node0();
    if (queue_handle_next_event(&kes_state.queue)) events++;
  }
  return events;
}

void run(benchmark::State& state, int nodes, bool sending) {
  fresh_cell(nodes);
  resend = sending;
  if (sending) send_from_node0();
  int64_t events = 0;
  double wall = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    events += run_one_second();
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  resend = false;
  state.counters["sim_s_per_wall_s"] = static_cast<double>(state.iterations()) / wall;
  state.counters["ns_per_event"] = wall * 1e9 / static_cast<double>(events);
  state.counters["events_per_sim_s"] =
      static_cast<double>(events) / static_cast<double>(state.iterations());
}

void BM_IdleNodes(benchmark::State& state) { run(state, static_cast<int>(state.range(0)), false); }
void BM_OneSenderCell(benchmark::State& state) {
  run(state, static_cast<int>(state.range(0)), true);
}

}  // namespace

BENCHMARK(BM_IdleNodes)->Arg(100)->Arg(1000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneSenderCell)->Arg(100)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
