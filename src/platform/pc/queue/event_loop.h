// What the main loop uses to take events and have them handled, compiled for
// the store in use: queue_drive runs the loop once, instantiated for each
// store, so that taking an event calls the store directly.
#pragma once

#include <cstdint>

#include "platform/pc/queue/event_queue.h"
#include "platform/pc/queue/heap_array.h"
#include "platform/pc/queue/tick_wheel.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"

// Removes the next event (prints the queue's pop line); null when empty.
event_t* queue_pop_event(event_queue_t* queue);
// Pops the next event, as queue_pop_event does, and moves simulated time to
// it. The time comes from the popped event itself, so that an earlier event
// inserted by another thread can never be handled under a later time.
event_t* queue_take_next(event_queue_t* queue);
// True while events kept together and taken out as one are still to come:
// they belong to the tick already begun, and are handled even past a time
// limit.
bool queue_in_group(const event_queue_t* queue);
// Handles an event that queue_take_next returned: with its node made
// current, or released unhandled when its node is off and it is not forced
// (event_release_dropped), or when its node is beyond the tables.
void queue_handle_taken(event_t* fevent);
// queue_take_next and queue_handle_taken; false when the queue was empty.
bool queue_handle_next_event(event_queue_t* queue);

// Takes events from a queue whose store is a Store.
template <class Store>
class queue_taker_t {
 public:
  queue_taker_t(event_queue_t* queue, Store* store) : queue_(queue), store_(store) {}

  // As queue_take_next.
  [[gnu::always_inline]] event_t* take() const {
    int64_t key = 0;
    event_t* fevent = pop(&key);
    if (fevent == nullptr) return nullptr;
    kes_state.kes_time = key;
    if (dbg_active(DBG_QUEUE)) [[unlikely]]
      queue_print_pop(fevent, key);
    return fevent;
  }
  // As queue_pop_event, without the pop line.
  [[gnu::always_inline]] event_t* pop(int64_t* key) const {
    // Events due now wait for the end of a group already begun.
    if (queue_->inbox_pending.load(std::memory_order_acquire) && !in_group()) [[unlikely]] {
      if (event_t* due = queue_take_due(queue_)) {
        *key = due->time;
        return due;
      }
    }
    return store_->Store::pop(key);
  }
  // As queue_in_group.
  bool in_group() const { return store_->Store::in_group(); }

 private:
  event_queue_t* queue_;
  Store* store_;
};

// Calls body(taker) once, with the taker for the store in use, and returns
// what it returns.
template <class Body>
[[gnu::always_inline]] inline auto queue_drive(event_queue_t* queue, Body&& body) {
  if (queue->fast != nullptr && queue->store == queue->fast)
    return body(queue_taker_t<wheel_store_t>(queue, queue->fast));
  return body(queue_taker_t<heap_store_t>(queue, queue->exact));
}

// As queue_handle_taken.
[[gnu::always_inline]] inline void queue_handle_taken_inline(event_t* fevent) {
  // A node number beyond the tables can only come from outside input; such
  // an event is never handled, and no module can still refer to it.
  if (fevent->mote < 0 || fevent->mote >= KESNODES) [[unlikely]] {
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
