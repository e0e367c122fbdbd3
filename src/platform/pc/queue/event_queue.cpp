#include "platform/pc/queue/event_queue.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/pc/Lirra.h"
#include "platform/pc/frontend/external_comm.h"
#include "platform/pc/lirra.h"
#include "platform/pc/kes.h"
#include "platform/pc/progress.h"
#include "system/sched.h"
#include "types/dbg.h"

namespace {

// The queue whose heap this thread may touch directly, in the exact order;
// under -fast the queue whose wheel it may. Two names, so that the exact
// path of an insert keeps its single test.
thread_local const event_queue_t* owned_queue = nullptr;
thread_local const event_queue_t* owned_fifo_queue = nullptr;

bool owns(const event_queue_t* queue) { return owned_queue == queue; }

// The two stores behind one queue: the exact heap, or the -fast mode's wheel.
inline void store_insert(event_queue_t* queue, event_t* fevent) {
  if (queue->fifo != nullptr)
    queue->fifo->insert(fevent, fevent->time);
  else
    heap_insert(&queue->heap, fevent, fevent->time);
}

inline bool store_empty(const event_queue_t* queue) {
  return queue->fifo != nullptr ? queue->fifo->empty() : heap_is_empty(&queue->heap) != 0;
}

// Sorts the inbox, under its lock: an event for a later time than the current
// one goes into the store, to be taken in its order like any other; one for
// the current time or before (a front end's command for "now") stays in the
// inbox, in the order it came, to be taken before the next event of the store.
// Returns how many stay.
int32_t sort_inbox(event_queue_t* queue) {
  const int64_t now = kes_state.kes_time;
  int32_t due = 0;
  for (int32_t i = 0; i < queue->inbox_size; i++) {
    event_t* fevent = queue->inbox[i];
    if (fevent->time > now)
      store_insert(queue, fevent);
    else
      queue->inbox[due++] = fevent;
  }
  queue->inbox_size = due;
  queue->inbox_pending.store(due > 0, std::memory_order_relaxed);
  return due;
}

// Out of line, so that the common case around them (nothing handed over)
// stays small. True when events due now wait in the inbox.
[[gnu::noinline]] bool merge_inbox(event_queue_t* queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  return sort_inbox(queue) > 0;
}

// The oldest event due now, taken out of the inbox; null when none is due.
// It acts at the current time, whatever time it was stamped with, so that
// simulated time never moves back and commands for "now" act in the order
// they were read rather than in the heap's order of equal times.
[[gnu::noinline]] event_t* take_due(event_queue_t* queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  if (sort_inbox(queue) == 0) return nullptr;
  event_t* fevent = queue->inbox[0];
  for (int32_t i = 1; i < queue->inbox_size; i++) queue->inbox[i - 1] = queue->inbox[i];
  queue->inbox_size--;
  queue->inbox_pending.store(queue->inbox_size > 0, std::memory_order_relaxed);
  fevent->time = kes_state.kes_time;
  return fevent;
}

// An insert from a thread other than the simulation's: into the locked inbox.
[[gnu::noinline]] void hand_over(event_queue_t* queue, event_t* fevent) {
  std::lock_guard<std::mutex> guard(queue->lock);
  if (queue->inbox_size == queue->inbox_capacity) {
    const int32_t capacity = queue->inbox_capacity * 2 + 16;
    auto* grown = static_cast<event_t**>(malloc(sizeof(event_t*) * capacity));
    for (int32_t i = 0; i < queue->inbox_size; i++) grown[i] = queue->inbox[i];
    free(queue->inbox);
    queue->inbox = grown;
    queue->inbox_capacity = capacity;
  }
  queue->inbox[queue->inbox_size++] = fevent;
  queue->inbox_pending.store(true, std::memory_order_release);
  queue->inbox_filled.notify_one();
}

[[gnu::always_inline]] inline event_t* pop_event(event_queue_t* queue, int64_t* key) {
  if (queue->inbox_pending.load(std::memory_order_acquire)) [[unlikely]] {
    if (event_t* due = take_due(queue)) {
      *key = due->time;
      return due;
    }
  }
  if (queue->fifo != nullptr) return queue->fifo->pop(key);
  event_t* fevent = static_cast<event_t*>(heap_pop_min_data(&queue->heap, key));
  // The next event is most likely the new minimum: start fetching it now.
  if (queue->heap.size > 0) __builtin_prefetch(queue->heap.data[0].data);
  return fevent;
}

}  // namespace

// ---- groups of events in step (-fast) ----

namespace {

void handle_group(event_t* entry, KES_state_t*);

struct step_group_t {
  event_t entry{};                 // the group's place in the wheel
  std::vector<event_t*> members;  // in the order they joined; keeps its capacity
};

void group_cleanup(event_t* entry);

}  // namespace

// The groups that can still take members (due after the present), and the
// records of handled groups for reuse, so that a warm run allocates nothing.
struct step_groups_t {
  static constexpr int kOpen = 8;
  step_group_t* open[kOpen] = {};
  int open_count = 0;
  int64_t more_handled = 0;  // members handled beyond the first of their group
  std::vector<step_group_t*> spare;
  std::vector<std::unique_ptr<step_group_t>> owned;

  step_group_t* take_spare() {
    if (spare.empty()) {
      owned.push_back(std::make_unique<step_group_t>());
      step_group_t* g = owned.back().get();
      g->entry.data = g;
      g->entry.force = 1;
      g->entry.handle = handle_group;
      g->entry.cleanup = group_cleanup;
      return g;
    }
    step_group_t* g = spare.back();
    spare.pop_back();
    return g;
  }
  void close(step_group_t* g) {
    for (int i = 0; i < open_count; i++) {
      if (open[i] == g) {
        open[i] = open[--open_count];
        return;
      }
    }
  }
};

namespace {

step_group_t* group_of(event_t* entry) { return static_cast<step_group_t*>(entry->data); }

// A group taken out by queue_pop_event rather than handled: its members are
// released as queued events are.
void group_cleanup(event_t* entry) {
  step_group_t* g = group_of(entry);
  for (event_t* member : g->members) {
    kes_state.queue.fifo->release_held();
    event_cleanup(member);
  }
  g->members.clear();
  kes_state.queue.groups->spare.push_back(g);
}

// Never called: queue_handle_next_event handles a group's members itself.
void handle_group(event_t*, KES_state_t*) {}

}  // namespace

void queue_group_in_step(event_queue_t* queue) {
  if (queue->fifo != nullptr && queue->groups == nullptr) queue->groups = new step_groups_t();
}

void queue_insert_in_step(event_queue_t* queue, event_t* fevent) {
  step_groups_t* groups = queue->groups;
  if (groups == nullptr || owned_fifo_queue != queue || fevent->time <= kes_state.kes_time) {
    queue_insert_event(queue, fevent);
    return;
  }
  for (int i = 0; i < groups->open_count; i++) {
    step_group_t* g = groups->open[i];
    if (g->entry.time == fevent->time) {
      queue->fifo->hold();
      g->members.push_back(fevent);
      return;
    }
  }
  if (groups->open_count == step_groups_t::kOpen) {  // more phases than expected
    queue_insert_event(queue, fevent);
    return;
  }
  step_group_t* g = groups->take_spare();
  g->entry.time = fevent->time;
  g->entry.mote = fevent->mote;
  groups->open[groups->open_count++] = g;
  queue->fifo->insert_group(&g->entry, fevent->time);
  queue->fifo->hold();
  g->members.push_back(fevent);
}

void queue_init(event_queue_t* queue) {
  init_heap(&queue->heap);
  delete queue->fifo;  // back to the exact order until told otherwise
  queue->fifo = nullptr;
  delete queue->groups;
  queue->groups = nullptr;
  owned_fifo_queue = nullptr;
  // The inbox is left as it is: the front end's threads run from before
  // start-up reaches here, and a command they queued meanwhile must stay.
  owned_queue = queue;
}

void queue_use_fifo_order(event_queue_t* queue) {
  if (queue->fifo == nullptr) queue->fifo = new tick_wheel_t();
  if (owned_queue == queue) {
    owned_queue = nullptr;
    owned_fifo_queue = queue;
  }
}

// An insert that is not the exact queue's owner's: the -fast queue's owner
// into the wheel, any other thread into the inbox.
[[gnu::noinline]] static void insert_elsewhere(event_queue_t* queue, event_t* fevent) {
  if (owned_fifo_queue == queue)
    queue->fifo->insert(fevent, fevent->time);
  else
    hand_over(queue, fevent);
}

void queue_insert_event(event_queue_t* queue, event_t* fevent) {
  if (owns(queue)) [[likely]] {
    heap_insert(&queue->heap, fevent, fevent->time);
    return;
  }
  insert_elsewhere(queue, fevent);
}

void queue_wait_for_event(event_queue_t* queue, int timeout_millis) {
  if (!store_empty(queue) || queue->inbox_pending.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> guard(queue->lock);
  queue->inbox_filled.wait_for(guard, std::chrono::milliseconds(timeout_millis),
                               [queue] { return queue->inbox_size > 0; });
}

int queue_is_empty(event_queue_t* queue) {
  if (queue->inbox_pending.load(std::memory_order_acquire) && merge_inbox(queue)) return 0;
  return store_empty(queue) ? 1 : 0;
}

int64_t queue_peek_event_time(event_queue_t* queue) {
  if (queue->inbox_pending.load(std::memory_order_acquire) && merge_inbox(queue))
    return kes_state.kes_time;
  return queue->fifo != nullptr ? queue->fifo->min_key() : heap_get_min_key(&queue->heap);
}

// The queue's trace line, out of line: its 128-byte buffer and the call to
// format it stay off the path of every pop while the category is off.
[[gnu::noinline]] static void print_pop(const event_t* fevent, int64_t key) {
  char ftime[128];
  printOtherTime(ftime, sizeof ftime, key);
  dbg(DBG_QUEUE, "Popping event for mote %i with time %s.\n", fevent->mote, ftime);
}

static inline void trace_pop(const event_t* fevent, int64_t key) {
  if (dbg_active(DBG_QUEUE)) [[unlikely]]
    print_pop(fevent, key);
}

event_t* queue_pop_event(event_queue_t* queue) {
  int64_t key = 0;
  event_t* fevent = pop_event(queue, &key);
  if (fevent != nullptr) trace_pop(fevent, key);
  return fevent;
}

// One popped event at the current time `key`, as the main loop handles it.
[[gnu::always_inline]] static inline void handle_popped(event_t* fevent, int64_t key) {
  trace_pop(fevent, key);
  // A node number beyond the tables can only come from outside input; such
  // an event is never handled, and no module can still refer to it.
  if (fevent->mote < 0 || fevent->mote >= KESNODES) {
    event_cleanup(fevent);
    return;
  }
  if (!kes_state.moteOn[fevent->mote] && fevent->force == 0) {
    lirra_release_dropped_event(fevent);
    return;
  }
  kes_switch_to_node(fevent->mote);
  dbg(DBG_QUEUE, "Setting KES_LOCAL_ADDRESS to %hi\n", static_cast<short>(fevent->mote));
  fevent->handle(fevent, &kes_state);
}

// A group's members, each as if popped on its own: between two of them the
// main loop's work between events (a signal's check, the posted tasks).
// Members that re-arm join a later group, never this one, which is closed.
[[gnu::noinline]] static void handle_group_members(event_queue_t* queue, event_t* entry,
                                                   int64_t key) {
  step_group_t* g = group_of(entry);
  queue->groups->close(g);
  queue->fifo->group_taken();
  for (size_t i = 0; i < g->members.size(); i++) {
    if (i > 0) {
      progress::event();
      lirra_check_signal();
      while (KESH_run_next_task()) {
      }
    }
    queue->fifo->release_held();
    handle_popped(g->members[i], key);
  }
  if (!g->members.empty()) queue->groups->more_handled += static_cast<int64_t>(g->members.size()) - 1;
  g->members.clear();
  queue->groups->spare.push_back(g);
}

int64_t queue_events_beyond_entries(const event_queue_t* queue) {
  return queue->groups != nullptr ? queue->groups->more_handled : 0;
}

bool queue_handle_next_event(event_queue_t* queue) {
  int64_t key = 0;
  event_t* fevent = pop_event(queue, &key);
  if (fevent == nullptr) return false;
  kes_state.kes_time = key;
  vantrel_publish_time(key);
  if (fevent->handle == handle_group) [[unlikely]] {
    handle_group_members(queue, fevent, key);
    return true;
  }
  handle_popped(fevent, key);
  return true;
}
