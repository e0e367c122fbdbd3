// The store of pending events behind the event queue. Two stores implement
// it: the exact heap (heap_store_t) and the tick wheel of the -fast mode
// (wheel_store_t). The queue picks one at start; the takers of the main loop
// and the inserts call the picked store's own functions by its type, the
// rest of the queue calls it through this interface.
#pragma once

#include <cstdint>

#include "platform/pc/queue/events.h"

// Handles, all at once, the next members of a group of events in step due
// at `time` (see queue_step_groups): given the nodes and events of the
// members still to come, in the group's order, it handles the leading ones
// it can and returns how many; the next one then runs its handler. When
// next_open, the group of their next tick is already in the store, so that
// what a member's handling inserts for that tick comes after the group
// however many members before it are yet to be re-armed.
using queue_group_step_t = int (*)(int64_t time, const int32_t* nodes, event_t* const* members,
                                   int count, bool next_open);

class event_store_t {
 public:
  virtual ~event_store_t() = default;
  // Files the event under its time.
  virtual void insert(event_t* fevent) = 0;
  // An event re-armed for a tick after `now` for which others re-arm too
  // (the bit clocks of the nodes that follow one sender). A store may keep
  // such events together, to be taken one after another with no other event
  // of the tick between them; otherwise the same as insert.
  virtual void insert_in_step(event_t* fevent, int64_t now) = 0;
  // Removes the next event to handle and gives its time in *key; null when
  // the store is empty.
  virtual event_t* pop(int64_t* key) = 0;
  // Time of the next event, or -1 when empty.
  virtual int64_t min_key() const = 0;
  // Events pending.
  virtual int32_t size() const = 0;
  bool empty() const { return size() == 0; }
  // True while events kept together and taken out as one are still to come
  // from pop: they belong to the tick already begun.
  virtual bool in_group() const = 0;
};
