#include "types/dbg.h"

#include <cstdio>

#include "platform/pc/external_comm.h"
#include "platform/pc/lirra.h"

KES_dbg_mode dbg_modes = 0;

namespace {

// Sends the line, without node prefix, to the front end. Lines of DBG_SIM
// never go there; the text is formatted only when a front end can take it.
void dbg_forward(KES_dbg_mode mode, const char* format, va_list args) {
  if ((mode & DBG_SIM) != 0 || !vantrel_events_wanted()) return;
  DebugMsgEvent record{};
  vsnprintf(record.debugMessage, sizeof record.debugMessage, format, args);
  sendVantrelEvent(static_cast<uint16_t>(kes_state.current_node), AM_DEBUGMSGEVENT,
                   kes_state.kes_time, &record);
}

}  // namespace

void dbg_print(KES_dbg_mode mode, const char* format, ...) {
  va_list args;
  va_start(args, format);
  dbg_forward(mode, format, args);
  va_end(args);
  printf("%i: ", kes_state.current_node);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

void dbg_clear_print(KES_dbg_mode mode, const char* format, ...) {
  va_list args;
  va_start(args, format);
  dbg_forward(mode, format, args);
  va_end(args);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}
