// The DBG parser on arbitrary text.
//
// Input: eight bytes of starting mask, then the DBG text (up to its first
// NUL). Beyond not crashing: the mask dbg_add_modes leaves equals the one a
// plain rule gives: take the first 255 characters, split them at commas
// (empty pieces count for nothing), and for each piece, in order, find its
// name (without a leading "-") in the table; a name found sets that entry's
// bits, or clears them when the piece began with "-"; an unknown name
// changes nothing. Unknown names print a warning on standard error each: run
// with -close_fd_mask=2.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/pc/dbg_categories.h"
#include "types/dbg.h"

namespace {

KES_dbg_mode reference_mask(KES_dbg_mode mask, std::string_view text) {
  text = text.substr(0, 255);
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view piece = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (piece.empty()) continue;
    const bool cancel = piece.front() == '-';
    if (cancel) piece.remove_prefix(1);
    for (const KES_dbg_mode_names* m = dbg_nametab; m->d_name != nullptr; m++) {
      if (piece == m->d_name) {
        mask = cancel ? (mask & ~m->d_mode) : (mask | m->d_mode);
        break;
      }
    }
  }
  return mask;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KES_dbg_mode start = 0;
  const size_t head = size < sizeof start ? size : sizeof start;
  memcpy(&start, data, head);
  const std::string text(reinterpret_cast<const char*>(data) + head, size - head);
  const std::string_view until_nul(text.c_str());  // what a C string holds

  dbg_modes = start;
  dbg_add_modes(text.c_str());
  const KES_dbg_mode expected = reference_mask(start, until_nul);
  if (dbg_modes != expected) {
    fprintf(stdout, "DBG \"%s\" from %#llx: mask %#llx, expected %#llx\n", text.c_str(),
            static_cast<unsigned long long>(start), static_cast<unsigned long long>(dbg_modes),
            static_cast<unsigned long long>(expected));
    fflush(stdout);
    abort();
  }
  return 0;
}
