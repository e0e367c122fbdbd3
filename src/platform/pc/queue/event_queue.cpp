#include "platform/pc/queue/event_queue.h"

#include <chrono>

#include "platform/pc/lirra.h"
#include "platform/pc/queue/tick_wheel.h"
#include "types/dbg.h"

namespace {

// The queue whose store this thread may touch directly.
thread_local const event_queue_t* owned_queue = nullptr;

bool owns(const event_queue_t* queue) { return owned_queue == queue; }

// Sorts the inbox, under its lock: an event for a later time than the current
// one goes into the store, to be taken in its order like any other; one for
// the current time or before (a front end's command for "now") stays in the
// inbox, in the order it came, to be taken before the next event of the store.
// Returns how many stay.
size_t sort_inbox(event_queue_t* queue) {
  const int64_t now = kes_state.kes_time;
  std::deque<event_t*>& inbox = queue->inbox;
  size_t due = 0;
  for (event_t* fevent : inbox) {
    if (fevent->time > now)
      queue->store->insert(fevent);
    else
      inbox[due++] = fevent;
  }
  inbox.resize(due);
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
// they were read rather than in the store's order of equal times.
[[gnu::noinline]] event_t* take_due(event_queue_t* queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  if (sort_inbox(queue) == 0) return nullptr;
  event_t* fevent = queue->inbox.front();
  queue->inbox.pop_front();
  queue->inbox_pending.store(!queue->inbox.empty(), std::memory_order_relaxed);
  fevent->time = kes_state.kes_time;
  return fevent;
}

// An insert from a thread other than the simulation's: into the locked inbox.
[[gnu::noinline]] void hand_over(event_queue_t* queue, event_t* fevent) {
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->inbox.push_back(fevent);
  queue->inbox_pending.store(true, std::memory_order_release);
  queue->inbox_filled.notify_one();
}

[[gnu::always_inline]] inline event_t* pop_event(event_queue_t* queue, int64_t* key) {
  // Events due now wait for the end of a group already begun.
  if (queue->inbox_pending.load(std::memory_order_acquire) && !queue->store->in_group())
      [[unlikely]] {
    if (event_t* due = take_due(queue)) {
      *key = due->time;
      return due;
    }
  }
  return queue->store->pop(key);
}

// The queue's trace line, out of line: its 128-byte buffer and the call to
// format it stay off the path of every pop while the category is off.
[[gnu::noinline]] void print_pop(const event_t* fevent, int64_t key) {
  char ftime[128];
  printOtherTime(ftime, sizeof ftime, key);
  dbg(DBG_QUEUE, "Popping event for mote %i with time %s.\n", fevent->mote, ftime);
}

inline void trace_pop(const event_t* fevent, int64_t key) {
  if (dbg_active(DBG_QUEUE)) [[unlikely]]
    print_pop(fevent, key);
}

}  // namespace

void queue_init(event_queue_t* queue) {
  if (queue->exact == nullptr) queue->exact = new heap_store_t();
  queue->exact->reset();
  queue->store = queue->exact;  // the exact order until told otherwise
  delete queue->fast;
  queue->fast = nullptr;
  // The inbox is left as it is: the front end's threads run from before
  // start-up reaches here, and a command they queued meanwhile must stay.
  owned_queue = queue;
}

void queue_use_fifo_order(event_queue_t* queue) {
  if (queue->fast == nullptr) queue->fast = new wheel_store_t();
  queue->store = queue->fast;
}

void queue_group_in_step(event_queue_t* queue) {
  if (queue->fast != nullptr) queue->fast->group_in_step();
}

void queue_insert_event(event_queue_t* queue, event_t* fevent) {
  if (owns(queue)) [[likely]] {
    queue->store->insert(fevent);
    return;
  }
  hand_over(queue, fevent);
}

void queue_insert_in_step(event_queue_t* queue, event_t* fevent) {
  if (owns(queue)) [[likely]] {
    queue->store->insert_in_step(fevent, kes_state.kes_time);
    return;
  }
  hand_over(queue, fevent);
}

void queue_wait_for_event(event_queue_t* queue, int timeout_millis) {
  if (!queue->store->empty() || queue->inbox_pending.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> guard(queue->lock);
  queue->inbox_filled.wait_for(guard, std::chrono::milliseconds(timeout_millis),
                               [queue] { return !queue->inbox.empty(); });
}

int queue_is_empty(event_queue_t* queue) {
  if (queue->inbox_pending.load(std::memory_order_acquire) && merge_inbox(queue)) return 0;
  return queue->store->empty() ? 1 : 0;
}

int32_t queue_size(const event_queue_t* queue) { return queue->store->size(); }

int64_t queue_peek_event_time(event_queue_t* queue) {
  if (queue->inbox_pending.load(std::memory_order_acquire) && merge_inbox(queue))
    return kes_state.kes_time;
  return queue->store->min_key();
}

event_t* queue_pop_event(event_queue_t* queue) {
  int64_t key = 0;
  event_t* fevent = pop_event(queue, &key);
  if (fevent != nullptr) trace_pop(fevent, key);
  return fevent;
}

event_t* queue_take_next(event_queue_t* queue) {
  int64_t key = 0;
  event_t* fevent = pop_event(queue, &key);
  if (fevent == nullptr) return nullptr;
  kes_state.kes_time = key;
  trace_pop(fevent, key);
  return fevent;
}

bool queue_in_group(const event_queue_t* queue) { return queue->store->in_group(); }

void queue_handle_taken(event_t* fevent) {
  // A node number beyond the tables can only come from outside input; such
  // an event is never handled, and no module can still refer to it.
  if (fevent->mote < 0 || fevent->mote >= KESNODES) {
    event_cleanup(fevent);
    return;
  }
  if (!kes_state.moteOn[fevent->mote] && fevent->force == 0) {
    event_release_dropped(fevent);
    return;
  }
  kes_switch_to_node(fevent->mote);
  dbg(DBG_QUEUE, "Setting KES_LOCAL_ADDRESS to %hi\n", static_cast<short>(fevent->mote));
  fevent->handle(fevent, &kes_state);
}

bool queue_handle_next_event(event_queue_t* queue) {
  event_t* fevent = queue_take_next(queue);
  if (fevent == nullptr) return false;
  queue_handle_taken(fevent);
  return true;
}
