#include "platform/pc/models/eeprom.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "types/dbg.h"

static const char* filename = nullptr;
static int numMotes = 0;
static int moteSize = 0;
static int initialized = 0;
static int fd = -1;

// Steps of createEEPROM after the file is chosen: refuse a second store,
// then size the one open at f (or report why there is none).
static int claim_store(const char* file, int motes, int eempromBytes) {
  filename = file;
  numMotes = motes;
  moteSize = eempromBytes;
  if (initialized) {
    dbg(DBG_ERROR, "ERROR: Trying to initialize EEPROM twice.\n");
    return -1;
  }
  return 0;
}

static int size_store(int f) {
  const off_t end = static_cast<off_t>(numMotes) * moteSize;
  if (lseek(f, end, SEEK_SET) != end)
    dbg(DBG_ERROR, "ERROR: Unable to establish EEPROM of correct size.\n");
  const char zero = 0;
  if (write(f, &zero, 1) != 1)
    dbg(DBG_ERROR, "ERROR: Unable to establish EEPROM of correct size.\n");
  initialized = 1;
  fd = f;
  return fd;
}

int createEEPROM(const char* file, int motes, int eempromBytes) {
  if (claim_store(file, motes, eempromBytes) < 0) return -1;
  int f = open(filename, O_RDWR | O_CREAT, 0744);
  if (f < 0) {
    dbg(DBG_ERROR, "ERROR: Unable to create EEPROM backing store file.\n");
    return -1;
  }
  return size_store(f);
}

int namedEEPROM(const char* name, int fnumMotes, int eepromSize) {
  if (createEEPROM(name, fnumMotes, eepromSize) < 0) {
    dbg(DBG_ERROR, "ERROR: Unable to create named EEPROM region: %s.\n", name);
    return -1;
  }
  return 0;
}

int anonymousEEPROM(int fnumMotes, int eepromSize) {
  // The store is made in /tmp without ever having a name there (O_TMPFILE),
  // so no kill at any moment can leave it behind; it lives only through the
  // descriptor it is sized and kept with. Where the file system cannot make
  // such a file, mkstemp creates one exclusively under a fresh
  // "/tmp/anonymous" name, which is removed in the very next step. mkstemp
  // fills in the template, so every call starts from a fresh copy of it; the
  // buffer stays alive because the store records the path.
  static constexpr char kTemplate[] = "/tmp/anonymousXXXXXX";
  static char path[sizeof kTemplate];
  memcpy(path, kTemplate, sizeof kTemplate);
  if (claim_store(path, fnumMotes, eepromSize) < 0) {
    dbg(DBG_ERROR, "ERROR: Unable to create anonymous EEPROM region.\n");
    return -1;
  }
  int tmp = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (tmp < 0) {
    tmp = mkostemp(path, O_CLOEXEC);
    if (tmp >= 0) unlink(path);
  }
  if (tmp < 0) {
    dbg(DBG_ERROR, "ERROR: Unable to create anonymous EEPROM region.\n");
    return -1;
  }
  size_store(tmp);
  return 0;
}
