#include "platform/pc/queue/event_queue.h"

#include <chrono>

#include "platform/pc/queue/tick_wheel.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"

namespace {

// The queue whose store this thread may touch directly, one name for each
// store: set once when the store is picked, so that the test of ownership
// that every insert makes also leads to the store's own insert.
thread_local const event_queue_t* owned_exact = nullptr;
thread_local const event_queue_t* owned_fast = nullptr;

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

}  // namespace

// The oldest event due now, taken out of the inbox; null when none is due.
// It acts at the current time, whatever time it was stamped with, so that
// simulated time never moves back and commands for "now" act in the order
// they were read rather than in the store's order of equal times.
[[gnu::noinline]] event_t* queue_take_due(event_queue_t* queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  if (sort_inbox(queue) == 0) return nullptr;
  event_t* fevent = queue->inbox.front();
  queue->inbox.pop_front();
  queue->inbox_pending.store(!queue->inbox.empty(), std::memory_order_relaxed);
  fevent->time = kes_state.kes_time;
  return fevent;
}

namespace {

// An insert from a thread other than the simulation's: into the locked inbox.
[[gnu::noinline]] void hand_over(event_queue_t* queue, event_t* fevent) {
  std::lock_guard<std::mutex> guard(queue->lock);
  queue->inbox.push_back(fevent);
  queue->inbox_pending.store(true, std::memory_order_release);
  queue->inbox_filled.notify_one();
}

}  // namespace

// The queue's trace line, out of line: its 128-byte buffer and the call to
// format it stay off the path of every pop while the category is off.
[[gnu::noinline]] void queue_print_pop(const event_t* fevent, int64_t key) {
  char ftime[128];
  printOtherTime(ftime, sizeof ftime, key);
  dbg(DBG_QUEUE, "Popping event for mote %i with time %s.\n", fevent->mote, ftime);
}

void queue_init(event_queue_t* queue) {
  if (queue->exact == nullptr) queue->exact = new heap_store_t();
  queue->exact->reset();
  queue->store = queue->exact;  // the exact order until told otherwise
  delete queue->fast;
  queue->fast = nullptr;
  // The inbox is left as it is: the front end's threads run from before
  // start-up reaches here, and a command they queued meanwhile must stay.
  owned_exact = queue;
  owned_fast = nullptr;
}

void queue_use_fifo_order(event_queue_t* queue) {
  if (queue->fast == nullptr) queue->fast = new wheel_store_t();
  queue->store = queue->fast;
  if (owned_exact == queue) {
    owned_exact = nullptr;
    owned_fast = queue;
  }
}

void queue_group_in_step(event_queue_t* queue) {
  if (queue->fast != nullptr) queue->fast->group_in_step();
}

void queue_step_groups(event_queue_t* queue, void (*handle)(event_t*, KES_state_t*),
                       queue_group_step_t step, int64_t interval) {
  if (queue->fast != nullptr) queue->fast->step_groups(handle, step, interval);
}

// An insert that is not into an exact store of this thread's: into its
// -fast store, or for any other thread into the inbox.
[[gnu::noinline]] static void insert_elsewhere(event_queue_t* queue, event_t* fevent) {
  if (owned_fast == queue)
    queue->fast->wheel_store_t::insert(fevent);
  else
    hand_over(queue, fevent);
}

void queue_insert_event(event_queue_t* queue, event_t* fevent) {
  if (owned_exact == queue) [[likely]] {
    queue->exact->heap_store_t::insert(fevent);
    return;
  }
  insert_elsewhere(queue, fevent);
}

void queue_insert_in_step(event_queue_t* queue, event_t* fevent) {
  if (owned_fast == queue) {
    queue->fast->wheel_store_t::insert_in_step(fevent, kes_state.kes_time);
    return;
  }
  queue_insert_event(queue, fevent);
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
