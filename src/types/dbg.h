// Debug output: every line of the system names its categories as a 64-bit
// mask and is printed only when one of them is active. A call whose
// categories are all off costs one mask test and evaluates no argument.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

using KES_dbg_mode = uint64_t;

inline constexpr KES_dbg_mode DBG_BOOT = 1ULL << 0;
inline constexpr KES_dbg_mode DBG_CLOCK = 1ULL << 1;
inline constexpr KES_dbg_mode DBG_TASK = 1ULL << 2;
inline constexpr KES_dbg_mode DBG_SCHED = 1ULL << 3;
inline constexpr KES_dbg_mode DBG_SENSOR = 1ULL << 4;
inline constexpr KES_dbg_mode DBG_LED = 1ULL << 5;
inline constexpr KES_dbg_mode DBG_CRYPTO = 1ULL << 6;
inline constexpr KES_dbg_mode DBG_ROUTE = 1ULL << 7;
inline constexpr KES_dbg_mode DBG_AM = 1ULL << 8;
inline constexpr KES_dbg_mode DBG_CRC = 1ULL << 9;
inline constexpr KES_dbg_mode DBG_PACKET = 1ULL << 10;
inline constexpr KES_dbg_mode DBG_ENCODE = 1ULL << 11;
inline constexpr KES_dbg_mode DBG_RADIO = 1ULL << 12;
inline constexpr KES_dbg_mode DBG_LOG = 1ULL << 13;
inline constexpr KES_dbg_mode DBG_ADC = 1ULL << 14;
inline constexpr KES_dbg_mode DBG_I2C = 1ULL << 15;
inline constexpr KES_dbg_mode DBG_UART = 1ULL << 16;
inline constexpr KES_dbg_mode DBG_PROG = 1ULL << 17;
inline constexpr KES_dbg_mode DBG_SOUNDER = 1ULL << 18;
inline constexpr KES_dbg_mode DBG_TIME = 1ULL << 19;
inline constexpr KES_dbg_mode DBG_SIM = 1ULL << 21;
inline constexpr KES_dbg_mode DBG_QUEUE = 1ULL << 22;
inline constexpr KES_dbg_mode DBG_SIMRADIO = 1ULL << 23;
inline constexpr KES_dbg_mode DBG_HARD = 1ULL << 24;
inline constexpr KES_dbg_mode DBG_MEM = 1ULL << 25;
inline constexpr KES_dbg_mode DBG_USR1 = 1ULL << 27;
inline constexpr KES_dbg_mode DBG_USR2 = 1ULL << 28;
inline constexpr KES_dbg_mode DBG_USR3 = 1ULL << 29;
inline constexpr KES_dbg_mode DBG_TEMP = 1ULL << 30;
inline constexpr KES_dbg_mode DBG_ERROR = 1ULL << 31;
inline constexpr KES_dbg_mode DBG_NONE = 0;
inline constexpr KES_dbg_mode DBG_ALL = ~0ULL;
inline constexpr KES_dbg_mode DBG_DEFAULT = DBG_ALL;

// What the simulator supplies to the debug output, installed by it: the
// number of the node whose code is running, for the prefix of a dbg line (a
// function, since other threads than the simulation thread print lines too),
// and the front end's side of every printed line.
struct dbg_hooks_t {
  int16_t (*current_node)();
  void (*forward)(KES_dbg_mode mode, const char* format, va_list args);
  void (*stdout_failed)(int err);  // a write to standard output failed with errno err
};
extern dbg_hooks_t dbg_hooks;

// The active categories; set once at start-up, read-only afterwards.
extern KES_dbg_mode dbg_modes;
// True when the last text printed did not end its line (a line built from
// several calls, or one without a line end). Changed under standard output's
// lock (flockfile), so that whoever prints next under it knows; atomic, as
// that lock is not one the thread sanitizer sees.
extern std::atomic<bool> dbg_line_open;

inline bool dbg_active(KES_dbg_mode mode) { return (dbg_modes & mode) != 0; }

// The printing halves of dbg and dbg_clear; callers use the macros below.
void dbg_print(KES_dbg_mode mode, const char* format, ...) __attribute__((format(printf, 2, 3)));
void dbg_clear_print(KES_dbg_mode mode, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// A line with the current node's number in front.
#define dbg(mode, ...)                                            \
  do {                                                            \
    const KES_dbg_mode dbg_mode_ = (mode);                        \
    if (dbg_active(dbg_mode_)) dbg_print(dbg_mode_, __VA_ARGS__); \
  } while (0)

// A line without the node prefix, for lines that belong to no node.
#define dbg_clear(mode, ...)                                            \
  do {                                                                  \
    const KES_dbg_mode dbg_mode_ = (mode);                              \
    if (dbg_active(dbg_mode_)) dbg_clear_print(dbg_mode_, __VA_ARGS__); \
  } while (0)
