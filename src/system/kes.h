// Node-OS basics shared by every module: result and boolean values, atomic
// sections, result combination and byte helpers.
//
// Calls out of a module: every command a module uses and every event it
// signals to its users goes through a forwarding function in the module's
// nested namespace `call`, named after the interface and operation
// (`call::Leds::redOn()`); the module's own operations keep their plain
// interface namespaces (`TimerM::Timer::start`). The forwarders are the
// node software's wiring (wiring.h), so a module names no other module.
// Simulator functions (`queue_insert_event`, `dbg`, `KES_post`, `KESH_*`)
// are called plainly.
#pragma once

#include <cstddef>
#include <cstdint>

using result_t = uint8_t;
inline constexpr result_t FAIL = 0;
inline constexpr result_t SUCCESS = 1;

inline constexpr bool FALSE = false;
inline constexpr bool TRUE = true;

// Atomic sections guard nothing here: one thread runs all node code and a
// handler never interrupts other node code.
using atomic_t = uint8_t;
inline atomic_t atomic_start() { return 0; }
inline void atomic_end(atomic_t) {}

// A fan-out's results: FAIL wins, otherwise the later result passes through.
inline result_t rcombine(result_t r1, result_t r2) { return r1 == FAIL ? FAIL : r2; }
inline result_t rcombine3(result_t r1, result_t r2, result_t r3) {
  return rcombine(r1, rcombine(r2, r3));
}
inline result_t rcombine4(result_t r1, result_t r2, result_t r3, result_t r4) {
  return rcombine(r1, rcombine(r2, rcombine(r3, r4)));
}

// Byte-wise copy and fill, as node code sees memory.
inline void* nmemcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < n; i++) d[i] = s[i];
  return to;
}

inline void* nmemset(void* to, int val, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  for (size_t i = 0; i < n; i++) d[i] = static_cast<uint8_t>(val);
  return to;
}
