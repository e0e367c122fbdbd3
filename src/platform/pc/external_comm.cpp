#include "platform/pc/external_comm.h"

#include <cstdio>

#include "platform/pc/lirra.h"

int GUI_enabled = 0;
int socketsInitialized = 0;

bool vantrel_events_wanted() { return socketsInitialized != 0; }

// The text is formatted only when a front end can take it.
void dbg_send_to_front_end(KES_dbg_mode mode, const char* format, va_list args) {
  if ((mode & DBG_SIM) != 0 || !vantrel_events_wanted()) return;
  DebugMsgEvent record{};
  vsnprintf(record.debugMessage, sizeof record.debugMessage, format, args);
  sendVantrelEvent(static_cast<uint16_t>(kes_state.current_node), AM_DEBUGMSGEVENT,
                   kes_state.kes_time, &record);
}

// No event socket is open in this build, so every event is discarded.
void sendVantrelEvent(uint16_t, uint16_t, long long, void*) {}
