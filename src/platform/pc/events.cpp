#include "platform/pc/events.h"

#include <cinttypes>
#include <cstdlib>

#include "types/dbg.h"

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
