// The simulator's side of the front end: time texts and event reporting.
#pragma once

#include <cstddef>
#include <cstdint>

#include "types/Vantrel.h"

// Set by -gui: the run waits for a front end and events wait for one.
extern int GUI_enabled;
// Set once the front-end sockets are open.
extern int socketsInitialized;

// Writes a simulated time as hours:minutes:seconds.hundred-millionths and
// returns what snprintf returns.
int printOtherTime(char* buf, size_t len, int64_t ftime);
int printTime(char* buf, size_t len);

// True when an event raised now could reach a front end; lets callers skip
// building an event that nobody would receive.
bool vantrel_events_wanted();

// Sends one event to every connected event client.
void sendVantrelEvent(uint16_t moteID, uint16_t type, long long ftime, void* data);
