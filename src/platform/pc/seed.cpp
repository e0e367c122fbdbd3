#include "platform/pc/seed.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "types/dbg.h"

void seed_generator(unsigned seed) {
  if (seed != 0) {
    srand(seed);
    return;
  }
  // rand() draws from random()'s state in the GNU C library: 256 bytes of
  // state select its degree-63 generator instead of the default degree 31.
  alignas(int32_t) static char state[256];
  initstate(1, state, sizeof state);
}

void seed_from_environment() {
  const char* text = getenv("LIRRA_SEED");
  if (text == nullptr) return;
  // strtoul alone would take "-1", " 5" and "" as numbers.
  char* end = nullptr;
  errno = 0;
  const unsigned long value = strtoul(text, &end, 10);
  if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value > 0xFFFFFFFFul) {
    fprintf(stderr, "SIM: Invalid LIRRA_SEED value: %s.\n", text);
    exit(-1);
  }
  seed_generator(static_cast<unsigned>(value));
  dbg_clear(DBG_SIM, "SIM: Random generator seeded with %lu (LIRRA_SEED).\n", value);
}
