#include "platform/pc/radio/radio_trace.h"

#include "platform/pc/sim_state.h"

void radio_trace_handled_line(const char* kind, int mote, int interval) {
  char ftime[128];
  printTime(ftime, sizeof ftime);
  dbg(DBG_RADIO, "RADIO: %s event handled for mote %i at %s with interval of %i.\n", kind, mote,
      ftime, interval);
}

void radio_event_discard(const char* kind, event_t* fevent, int mote) {
  dbg(DBG_RADIO, "RADIO: invalid %s event for mote %i at %lli discarded.\n", kind, mote,
      static_cast<long long>(fevent->time));
  event_cleanup(fevent);
}
