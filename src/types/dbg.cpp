#include "types/dbg.h"

#include <cstdio>

KES_dbg_mode dbg_modes = 0;

void dbg_print(KES_dbg_mode mode, const char* format, ...) {
  va_list args;
  va_start(args, format);
  dbg_hooks.forward(mode, format, args);
  va_end(args);
  // Prefix and text stay together when another thread prints too.
  flockfile(stdout);
  printf("%i: ", dbg_hooks.current_node());
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  funlockfile(stdout);
}

void dbg_clear_print(KES_dbg_mode mode, const char* format, ...) {
  va_list args;
  va_start(args, format);
  dbg_hooks.forward(mode, format, args);
  va_end(args);
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}
