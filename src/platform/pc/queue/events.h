// The queued event record and the cleanup operations shared by event kinds.
//
// Every kind follows one pattern: the creator allocates the record, the kind's
// create function allocates and fills its data; a module cancels its pending
// event by invalidating it (never by removing it from the queue); a handler of
// an invalid event releases it and does nothing else; a repeating event is
// re-armed by adding its interval to its time and inserting the same record.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

struct KES_state;
using KES_state_t = KES_state;

struct event;
using event_t = event;

struct event {
  int64_t time;   // tick at which it is handled; the heap key
  int32_t mote;   // node that becomes current
  int32_t force;  // 1: handled even while the node is off
  void* data;     // the kind's data record, owned by the event
  void (*handle)(event_t* fevent, KES_state_t* state);
  void (*cleanup)(event_t* fevent);  // releases what the event owns
  // Null, or what the kind does when the event is dropped unhandled (its
  // node is off): forget it wherever the kind keeps it, so that nothing
  // points at the released record.
  void (*forget)(event_t* fevent);
};

// Fills an event of a node's own hardware: handled only while the node is
// on, and released with its data by event_total_cleanup.
void event_fill_node_event(event_t* fevent, int mote, int64_t time, void* data,
                           void (*handle)(event_t*, KES_state_t*),
                           void (*forget)(event_t*) = nullptr);

// The first fields of the data record of every event of a node's own
// hardware. A kind's record derives from it and adds what the kind needs.
struct node_event_data_t {
  int32_t interval;  // ticks between two handlings; 0 for a one-shot event
  int32_t mote;
  int32_t valid;  // 0 once replaced or stopped: the event is released when due
};

// Writes a DBG_MEM line about a new record, or nothing for a null line; the
// line may print the record's address.
void event_trace_alloc(const char* mem_line, uintptr_t record);

// malloc that never returns null: exhausted memory ends the run with a
// message.
void* event_malloc(size_t size);

// Allocates an event record, tracing it with mem_line.
event_t* event_alloc(const char* mem_line);

// Creates a node hardware event in fevent: a new valid data record of kind
// Data, traced with mem_line, and handled at `time`. The fields past the
// prefix are the caller's to set.
template <class Data>
Data* event_create_node_event(event_t* fevent, const char* mem_line, int mote, int64_t time,
                              int64_t interval, void (*handle)(event_t*, KES_state_t*),
                              void (*forget)(event_t*) = nullptr) {
  static_assert(std::is_base_of_v<node_event_data_t, Data> && std::is_trivially_copyable_v<Data>);
  auto* data = static_cast<Data*>(event_malloc(sizeof(Data)));
  event_trace_alloc(mem_line, reinterpret_cast<uintptr_t>(data));
  data->interval = static_cast<int32_t>(interval);
  data->mote = mote;
  data->valid = 1;
  event_fill_node_event(fevent, mote, time, data, handle, forget);
  return data;
}

// Marks a node hardware event invalid. It stays queued, since the queue has
// no removal, and is released by its handler when it comes due.
template <class Data>
void event_invalidate(event_t* fevent) {
  static_cast<Data*>(fevent->data)->valid = 0;
}

// Cancels the event a module keeps in `slot`, if any, and empties the slot.
template <class Data>
void event_cancel(event_t*& slot) {
  if (slot != nullptr) event_invalidate<Data>(slot);
  slot = nullptr;
}

// Releases the data record only.
void event_default_cleanup(event_t* fevent);
// Releases the data record and the event record.
void event_total_cleanup(event_t* fevent);
// Calls the event's own cleanup operation.
void event_cleanup(event_t* fevent);
// Releases an event dropped unhandled because its node is off: its kind
// forgets it, and it is released with no DBG_MEM line (event_total_cleanup's
// lines would tell of events that a run does not handle).
void event_release_dropped(event_t* fevent);
