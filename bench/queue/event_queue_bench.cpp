// Steady-state cost of the event queue: with a fixed number of pending
// events, take the earliest one and put it back at a later time, the way
// periodic events (clock ticks, SPI bit clocks, channel sampling) re-arm
// themselves: the popped event's time moves on by its interval and the event
// goes back in with that time as key. One benchmark iteration is one pop plus
// one insert.
//
// Every store sees the same keys in the same order:
//   EventQueue      - queue_pop_event / queue_insert_event, with the queue's lock
//   HeapArray       - heap_pop_min_data / heap_insert, no lock
//   HeapArrayLocked - the same, each call under a std::mutex as the queue
//                     does, to tell the lock's share from the heap's
//   PriorityQueue   - std::priority_queue of the same {data, key} records
//
// Run: build-*/bench/event_queue_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <queue>
#include <utility>
#include <vector>

#include "platform/pc/queue/event_loop.h"
#include "platform/pc/queue/event_queue.h"
#include "platform/pc/queue/heap_array.h"
#include "types/dbg.h"

namespace {

// A fixed 64-bit LCG, so every store gets identical start times and
// identical re-arm intervals.
class Lcg {
 public:
  explicit Lcg(uint64_t seed) : x_(seed) {}
  uint32_t next() {
    x_ = x_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(x_ >> 33);
  }

 private:
  uint64_t x_;
};

// Re-arm intervals from 1 to 10000 ticks, taken in turn from a table whose
// size is a power of two (the generator's own cost stays out of the loop).
constexpr size_t kIntervals = 4096;

struct Workload {
  std::vector<int64_t> start;     // the pending events' first times
  std::vector<int64_t> interval;  // kIntervals re-arm intervals
};

Workload make_workload(int pending) {
  Lcg lcg(0x5eed);
  Workload w;
  w.start.resize(pending);
  for (auto& t : w.start) t = lcg.next() % 10000;
  w.interval.resize(kIntervals);
  for (auto& d : w.interval) d = 1 + lcg.next() % 10000;
  return w;
}

std::vector<event_t> make_events(const Workload& w) {
  std::vector<event_t> events(w.start.size());
  for (size_t i = 0; i < events.size(); i++) {
    events[i] = event_t{};
    events[i].time = w.start[i];
    events[i].mote = static_cast<int32_t>(i % 1000);
  }
  return events;
}

void BM_EventQueue(benchmark::State& state) {
  dbg_modes = 0;
  const Workload w = make_workload(static_cast<int>(state.range(0)));
  std::vector<event_t> events = make_events(w);
  auto* queue = new event_queue_t{};
  queue_init(queue);
  for (auto& e : events) queue_insert_event(queue, &e);
  size_t k = 0;
  for (auto _ : state) {
    event_t* e = queue_pop_event(queue);
    e->time += w.interval[k++ & (kIntervals - 1)];
    queue_insert_event(queue, e);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(queue_peek_event_time(queue));
  delete queue->exact;
  delete queue;
}

void BM_HeapArray(benchmark::State& state) {
  dbg_modes = 0;
  const Workload w = make_workload(static_cast<int>(state.range(0)));
  std::vector<event_t> events = make_events(w);
  heap_t heap;
  init_heap(&heap);
  for (auto& e : events) heap_insert(&heap, &e, e.time);
  size_t k = 0;
  for (auto _ : state) {
    auto* e = static_cast<event_t*>(heap_pop_min_data(&heap, nullptr));
    e->time += w.interval[k++ & (kIntervals - 1)];
    heap_insert(&heap, e, e->time);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(heap_get_min_key(&heap));
  free_heap(&heap);
}

void BM_HeapArrayLocked(benchmark::State& state) {
  dbg_modes = 0;
  const Workload w = make_workload(static_cast<int>(state.range(0)));
  std::vector<event_t> events = make_events(w);
  heap_t heap;
  init_heap(&heap);
  std::mutex lock;
  for (auto& e : events) heap_insert(&heap, &e, e.time);
  size_t k = 0;
  for (auto _ : state) {
    event_t* e;
    {
      std::lock_guard<std::mutex> guard(lock);
      e = static_cast<event_t*>(heap_pop_min_data(&heap, nullptr));
    }
    e->time += w.interval[k++ & (kIntervals - 1)];
    std::lock_guard<std::mutex> guard(lock);
    heap_insert(&heap, e, e->time);
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(heap_get_min_key(&heap));
  free_heap(&heap);
}

struct Record {
  void* data;
  int64_t key;
};
struct LaterFirst {
  bool operator()(const Record& a, const Record& b) const { return a.key > b.key; }
};

void BM_PriorityQueue(benchmark::State& state) {
  const Workload w = make_workload(static_cast<int>(state.range(0)));
  std::vector<event_t> events = make_events(w);
  std::vector<Record> storage;
  storage.reserve(events.size() + 1);
  std::priority_queue<Record, std::vector<Record>, LaterFirst> pq(LaterFirst{}, std::move(storage));
  for (auto& e : events) pq.push(Record{&e, e.time});
  size_t k = 0;
  for (auto _ : state) {
    auto* e = static_cast<event_t*>(pq.top().data);
    pq.pop();
    e->time += w.interval[k++ & (kIntervals - 1)];
    pq.push(Record{e, e->time});
  }
  state.SetItemsProcessed(state.iterations());
  benchmark::DoNotOptimize(pq.top().key);
}

BENCHMARK(BM_EventQueue)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HeapArray)->Arg(1000)->Arg(10000);
BENCHMARK(BM_HeapArrayLocked)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PriorityQueue)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
