#include "types/dbg.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

KES_dbg_mode dbg_modes = 0;
std::atomic<bool> dbg_line_open{false};

namespace {

// Whether the text that format and args give ends with a line end. Most
// formats say so themselves; the others (a line passed through "%s", the
// pieces of a line built from several calls) are formatted once more to
// see, and a text too long for that counts as not ending its line.
bool ends_line(const char* format, va_list args) {
  const size_t len = strlen(format);
  if (len > 0 && format[len - 1] == '\n') return true;
  char text[512];
  const int n = vsnprintf(text, sizeof text, format, args);
  if (n == 0) return !dbg_line_open.load(std::memory_order_relaxed);  // nothing printed: as before
  return n > 0 && static_cast<size_t>(n) < sizeof text && text[n - 1] == '\n';
}

// After a text has been printed, standard output still locked.
void printed(bool failed, const char* format, va_list args) {
  if (failed) {
    const int err = errno;
    dbg_hooks.stdout_failed(err);
  }
  dbg_line_open.store(!ends_line(format, args), std::memory_order_relaxed);
}

}  // namespace

void dbg_print(KES_dbg_mode mode, const char* format, ...) {
  va_list args;
  va_start(args, format);
  dbg_hooks.forward(mode, format, args);
  va_end(args);
  // Prefix and text stay together when another thread prints too.
  flockfile(stdout);
  const bool prefix_failed = printf("%i: ", dbg_hooks.current_node()) < 0;
  va_start(args, format);
  const bool failed = vprintf(format, args) < 0 || prefix_failed;
  va_end(args);
  va_start(args, format);
  printed(failed, format, args);
  va_end(args);
  funlockfile(stdout);
}

void dbg_clear_print(KES_dbg_mode mode, const char* format, ...) {
  va_list args;
  va_start(args, format);
  dbg_hooks.forward(mode, format, args);
  va_end(args);
  flockfile(stdout);
  va_start(args, format);
  const bool failed = vprintf(format, args) < 0;
  va_end(args);
  va_start(args, format);
  printed(failed, format, args);
  va_end(args);
  funlockfile(stdout);
}
