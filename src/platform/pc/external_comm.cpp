#include "platform/pc/external_comm.h"

#include <cstdio>

#include "platform/pc/lirra.h"

int GUI_enabled = 0;
int socketsInitialized = 0;

int printOtherTime(char* buf, size_t len, int64_t ftime) {
  int fraction = static_cast<int>((ftime % 4000000) * 25);
  int total_seconds = static_cast<int>(ftime / 4000000);
  int total_minutes = total_seconds / 60;
  int hours = total_minutes / 60;
  int seconds = total_seconds % 60;
  int minutes = total_minutes % 60;
  return snprintf(buf, len, "%i:%i:%i.%08i", hours, minutes, seconds, fraction);
}

int printTime(char* buf, size_t len) { return printOtherTime(buf, len, kes_state.kes_time); }

bool vantrel_events_wanted() { return socketsInitialized != 0; }

// Events reach a front end only over the event sockets, which this build
// does not open; until they exist every event is discarded here.
void sendVantrelEvent(uint16_t, uint16_t, long long, void*) {}
