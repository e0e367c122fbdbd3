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

int createEEPROM(const char* file, int motes, int eempromBytes) {
  filename = file;
  numMotes = motes;
  moteSize = eempromBytes;
  if (initialized) {
    dbg(DBG_ERROR, "ERROR: Trying to initialize EEPROM twice.\n");
    return -1;
  }
  int f = open(filename, O_RDWR | O_CREAT, 0744);
  if (f < 0) {
    dbg(DBG_ERROR, "ERROR: Unable to create EEPROM backing store file.\n");
    return -1;
  }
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

int namedEEPROM(const char* name, int fnumMotes, int eepromSize) {
  if (createEEPROM(name, fnumMotes, eepromSize) < 0) {
    dbg(DBG_ERROR, "ERROR: Unable to create named EEPROM region: %s.\n", name);
    return -1;
  }
  return 0;
}

int anonymousEEPROM(int fnumMotes, int eepromSize) {
  // mkstemp creates the file exclusively under a fresh name; it is unlinked as
  // soon as the store holds it open, so nothing is left behind. mkstemp fills
  // in the template, so every call starts from a fresh copy of it; the buffer
  // stays alive because the store records the path.
  static constexpr char kTemplate[] = "/tmp/anonymousXXXXXX";
  static char path[sizeof kTemplate];
  memcpy(path, kTemplate, sizeof kTemplate);
  int tmp = mkstemp(path);
  if (tmp < 0) {
    dbg(DBG_ERROR, "ERROR: Unable to create anonymous EEPROM region.\n");
    return -1;
  }
  int result = createEEPROM(path, fnumMotes, eepromSize);
  close(tmp);
  if (result < 0) {
    unlink(path);
    dbg(DBG_ERROR, "ERROR: Unable to create anonymous EEPROM region.\n");
    return -1;
  }
  unlink(path);
  return 0;
}
