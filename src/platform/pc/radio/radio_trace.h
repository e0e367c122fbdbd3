// Trace lines shared by the radio's event kinds (SPI byte, channel monitor,
// radio timing), each named in its lines as `kind`.
#pragma once

#include <cstdint>

#include "platform/pc/queue/events.h"
#include "types/dbg.h"

void radio_trace_handled_line(const char* kind, int mote, int interval);

// "RADIO: <kind> event handled for mote ..."; the time text is only built
// when radio tracing is on.
inline void radio_trace_handled(const char* kind, int mote, int interval) {
  if (dbg_active(DBG_RADIO)) radio_trace_handled_line(kind, mote, interval);
}

// An invalidated event comes due: its line, then it is released.
void radio_event_discard(const char* kind, event_t* fevent, int mote);

// The start of a radio event's handler: an invalid event is discarded and
// null returned; a valid one gets its handled line and its data returned.
template <class Data>
Data* radio_event_begin(const char* kind, event_t* fevent) {
  auto* data = static_cast<Data*>(fevent->data);
  if (!data->valid) {
    radio_event_discard(kind, fevent, data->mote);
    return nullptr;
  }
  radio_trace_handled(kind, fevent->mote, data->interval);
  return data;
}
