// The global event queue: events keyed by time, in one of two stores behind
// one interface (event_store.h), picked once at start: the exact heap, or
// the tick wheel of the -fast mode, whose events of one tick leave in the
// order they came.
//
// The simulation thread, which created the queue, is the only one that takes
// events out and inserts nearly all of them; it works on the store without a
// lock. Any other thread hands its events to an inbox under `lock`, and the
// simulation thread sorts the inbox before it next looks at the store. An
// event for a later time than the current one enters the store, in arrival
// order, as if it had been inserted under one shared lock. An event for the
// current time or an earlier one (a front end's command for "now") is due at
// once: it acts at the current time, before the next event of the store, and
// such events act in the order they were handed over, never in the store's
// order of equal times. The hot path of a bit or sample event takes no lock
// at all.
//
// The queue only keeps events: the main loop takes them one by one
// (event_loop.h) and does the work between two of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "platform/pc/queue/event_store.h"
#include "platform/pc/queue/events.h"
#include "platform/pc/queue/heap_array.h"

class wheel_store_t;

// The stores are held by pointer: the queue lies in the simulation state,
// which must keep a standard layout.
struct event_queue_t {
  event_store_t* store;                  // the store in use; simulation thread only
  heap_store_t* exact;                   // made by queue_init
  wheel_store_t* fast;                   // the -fast mode's store, when made
  std::mutex lock;                       // guards the inbox; never held while a handler runs
  std::deque<event_t*> inbox;            // events inserted by other threads, oldest first
  std::atomic<bool> inbox_pending;       // the inbox holds events (handed over, or due now)
  std::condition_variable inbox_filled;  // signalled under lock with each handed-over event
};

// Empties the exact store, puts it in use and makes the calling thread the
// queue's owner. The queue must start zeroed (static or value-initialised):
// events that other threads put into the inbox before this call are kept.
void queue_init(event_queue_t* queue);
// From here on events of equal time leave in the order they were inserted
// (the -fast mode's store) instead of in the heap's order. Called right
// after queue_init, before any event is inserted.
void queue_use_fifo_order(event_queue_t* queue);
// Called after queue_use_fifo_order, before any event is inserted: events
// re-armed for the same tick through queue_insert_in_step are kept together
// and taken one after another in the order they joined, with no other event
// of the tick between them.
void queue_group_in_step(event_queue_t* queue);
// Called after queue_group_in_step: in a due group of events with `handle`,
// the members that `step` handles are not taken out; the step moves each
// one's time on by `interval`, and the store re-arms it at its place in the
// group's order, between the handlers of the members before and after it.
// Up to two kinds.
void queue_step_groups(event_queue_t* queue, void (*handle)(event_t*, KES_state_t*),
                       queue_group_step_t step, int64_t interval);
void queue_insert_event(event_queue_t* queue, event_t* fevent);
// For an event re-armed for a later tick for which others re-arm too (the
// bit clocks of all the nodes that follow one sender): kept together with
// them once queue_group_in_step was called, otherwise the same as
// queue_insert_event.
void queue_insert_in_step(event_queue_t* queue, event_t* fevent);
int queue_is_empty(event_queue_t* queue);
// Events pending in the store (not those still in the inbox).
int32_t queue_size(const event_queue_t* queue);
// Returns once the queue holds an event, or after timeout_millis without one.
// For the simulation thread, whose own inserts cannot happen while it waits.
void queue_wait_for_event(event_queue_t* queue, int timeout_millis);
// Smallest time, or -1 when empty.
int64_t queue_peek_event_time(event_queue_t* queue);
// For the takers of event_loop.h, out of line: the oldest event handed over
// for now, taken out of the inbox (null when none), and the queue's pop line.
event_t* queue_take_due(event_queue_t* queue);
void queue_print_pop(const event_t* fevent, int64_t key);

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
