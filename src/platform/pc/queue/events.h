// The queued event record and the cleanup operations shared by event kinds.
//
// Every kind follows one pattern: the creator allocates the record, the kind's
// create function allocates and fills its data; a module cancels its pending
// event by invalidating it (never by removing it from the queue); a handler of
// an invalid event releases it and does nothing else; a repeating event is
// re-armed by adding its interval to its time and inserting the same record.
#pragma once

#include <cstdint>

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
};

// Fills an event of a node's own hardware: handled only while the node is
// on, and released with its data by event_total_cleanup.
void event_fill_node_event(event_t* fevent, int mote, int64_t time, void* data,
                           void (*handle)(event_t*, KES_state_t*));

// Releases the data record only.
void event_default_cleanup(event_t* fevent);
// Releases the data record and the event record.
void event_total_cleanup(event_t* fevent);
// Calls the event's own cleanup operation.
void event_cleanup(event_t* fevent);
