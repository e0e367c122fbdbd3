// The global event queue: a heap of events keyed by time.
//
// The simulation thread, which created the queue, is the only one that takes
// events out and inserts nearly all of them; it works on the heap without a
// lock. Any other thread hands its events to an inbox under `lock`, and the
// simulation thread sorts the inbox before it next looks at the heap. An
// event for a later time than the current one enters the heap, in arrival
// order, as if it had been inserted under one shared lock. An event for the
// current time or an earlier one (a front end's command for "now") is due at
// once: it acts at the current time, before the next event of the heap, and
// such events act in the order they were handed over, never in the heap's
// order of equal times. The hot path of a bit or sample event takes no lock
// at all.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/pc/queue/events.h"
#include "platform/pc/queue/heap_array.h"
#include "platform/pc/queue/tick_wheel.h"

struct event_queue_t {
  heap_t heap;      // simulation thread only
  // The -fast mode's store, used instead of the heap when set: events of one
  // tick in the order they were inserted. Simulation thread only.
  tick_wheel_t* fifo;
  // -fast only, when set: the open groups of events in step (see
  // queue_insert_in_step). Simulation thread only.
  struct step_groups_t* groups;
  std::mutex lock;  // guards the inbox; never held while a handler runs
  event_t** inbox;  // events inserted by other threads, oldest first
  int32_t inbox_size;
  int32_t inbox_capacity;
  std::atomic<bool> inbox_pending;       // the inbox holds events (handed over, or due now)
  std::condition_variable inbox_filled;  // signalled under lock with each handed-over event
};

// Empties the heap and makes the calling thread its owner. The queue must
// start zeroed (static or value-initialised): events that other threads put
// into the inbox before this call are kept.
void queue_init(event_queue_t* queue);
// From here on events of equal time leave in the order they were inserted
// (the -fast mode) instead of in the heap's order. Called right after
// queue_init, before any event is inserted.
void queue_use_fifo_order(event_queue_t* queue);
void queue_insert_event(event_queue_t* queue, event_t* fevent);
// Under -fast, once queue_group_in_step was called: events re-armed for the
// same tick (the bit clocks of all the nodes that follow one sender) join
// one group, a single entry of the wheel, and when it comes due they are
// handled one after another in the order they joined, each exactly as the
// main loop handles an event (its pop line, the node made current, the
// tasks its handler posts run before the next), with no other event of the
// tick between them. Otherwise the same as queue_insert_event. For the
// simulation thread.
void queue_insert_in_step(event_queue_t* queue, event_t* fevent);
// Called after queue_use_fifo_order, before any event is inserted.
void queue_group_in_step(event_queue_t* queue);
// Events that queue_handle_next_event handled beyond one per call (a group's
// members after its first) since the groups were set up: calls plus this
// count all handled events.
int64_t queue_events_beyond_entries(const event_queue_t* queue);
int queue_is_empty(event_queue_t* queue);
// Returns once the queue holds an event, or after timeout_millis without one.
// For the simulation thread, whose own inserts cannot happen while it waits.
void queue_wait_for_event(event_queue_t* queue, int timeout_millis);
// Smallest time, or -1 when empty.
int64_t queue_peek_event_time(event_queue_t* queue);
// Removes the earliest event; null when the queue is empty.
event_t* queue_pop_event(event_queue_t* queue);
// Pops the earliest event, moves simulated time to it, and handles it or
// drops it (its node is off and it is not forced). The time comes from the
// popped event itself, so an earlier event inserted by another thread can
// never be handled under a later time. Returns false when the queue was empty.
bool queue_handle_next_event(event_queue_t* queue);

// Allocates an event record (traced with mem_line), lets `create` fill it and
// inserts it.
template <class Create>
event_t* queue_insert_new(event_queue_t* queue, const char* mem_line, Create&& create) {
  event_t* fevent = event_alloc(mem_line);
  create(fevent);
  queue_insert_event(queue, fevent);
  return fevent;
}

// Replaces the node hardware event a module keeps in `slot`: the old one is
// invalidated, a new one is made as queue_insert_new makes it, and the slot
// holds the new one.
template <class Data, class Create>
event_t* queue_replace_event(event_queue_t* queue, event_t*& slot, const char* mem_line,
                             Create&& create) {
  event_cancel<Data>(slot);
  slot = queue_insert_new(queue, mem_line, create);
  return slot;
}
