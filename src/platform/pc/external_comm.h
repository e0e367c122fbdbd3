// The simulator's side of the front end: event reporting.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "types/Vantrel.h"
#include "types/dbg.h"

// Set by -gui: the run waits for a front end and events wait for one.
extern int GUI_enabled;
// Set once the front-end sockets are open.
extern int socketsInitialized;

// True when an event raised now could reach a front end; lets callers skip
// building an event that nobody would receive.
bool vantrel_events_wanted();

// The debug output's hook to the front end: a line (without node prefix) as
// a debug message event of the current node. Lines of DBG_SIM never go there.
void dbg_send_to_front_end(KES_dbg_mode mode, const char* format, va_list args);

// Sends one event to every connected event client.
void sendVantrelEvent(uint16_t moteID, uint16_t type, long long ftime, void* data);
