#include "platform/pc/queue/events.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "types/dbg.h"

void event_fill_node_event(event_t* fevent, int mote, int64_t time, void* data,
                           void (*handle)(event_t*, KES_state_t*), void (*forget)(event_t*)) {
  fevent->time = time;
  fevent->mote = mote;
  fevent->force = 0;
  fevent->data = data;
  fevent->handle = handle;
  fevent->cleanup = event_total_cleanup;
  fevent->forget = forget;
}

void event_trace_alloc(const char* mem_line, uintptr_t record) {
  if (mem_line != nullptr) dbg(DBG_MEM, mem_line, record);
}

void* event_malloc(size_t size) {
  void* record = malloc(size);
  if (record == nullptr) {
    fputs("SIM: Out of memory.\n", stderr);
    abort();
  }
  return record;
}

event_t* event_alloc(const char* mem_line) {
  auto* fevent = static_cast<event_t*>(event_malloc(sizeof(event_t)));
  event_trace_alloc(mem_line, reinterpret_cast<uintptr_t>(fevent));
  return fevent;
}

void event_default_cleanup(event_t* fevent) { free(fevent->data); }

void event_total_cleanup(event_t* fevent) {
  void* data = fevent->data;
  dbg(DBG_MEM, "freeing event data: 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(data));
  free(data);
  fevent->data = nullptr;
  dbg(DBG_MEM, "freeing event: 0x%" PRIxPTR "\n", reinterpret_cast<uintptr_t>(fevent));
  free(fevent);
}

void event_cleanup(event_t* fevent) { fevent->cleanup(fevent); }

void event_release_dropped(event_t* fevent) {
  if (fevent->forget != nullptr) fevent->forget(fevent);
  if (fevent->cleanup == event_total_cleanup) {
    free(fevent->data);
    free(fevent);
  } else {
    event_cleanup(fevent);
  }
}
