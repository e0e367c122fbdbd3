// The global event queue: a heap of events keyed by time, guarded by a mutex
// because the front-end threads insert command events at any time.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/pc/events.h"
#include "platform/pc/heap_array.h"

struct event_queue_t {
  heap_t heap;
  std::mutex lock;  // taken by every operation, never while a handler runs
};

void queue_init(event_queue_t* queue);
void queue_insert_event(event_queue_t* queue, event_t* fevent);
int queue_is_empty(event_queue_t* queue);
// Smallest time, or -1 when empty.
int64_t queue_peek_event_time(event_queue_t* queue);
// Removes the earliest event; null when the queue is empty.
event_t* queue_pop_event(event_queue_t* queue);
// Pops the earliest event, moves simulated time to it, and handles it or
// drops it (its node is off and it is not forced). The time comes from the
// popped event itself, so an earlier event inserted by another thread can
// never be handled under a later time. Returns false when the queue was empty.
bool queue_handle_next_event(event_queue_t* queue);
