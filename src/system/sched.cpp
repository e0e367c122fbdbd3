#include "system/sched.h"

KESH_sched_entry_T KESH_queue[KESH_MAX_TASKS];
uint8_t KESH_sched_full = 0;
uint8_t KESH_sched_free = 0;

bool KES_post(KESH_task_t tp) {
  atomic_t s = atomic_start();
  uint8_t slot = KESH_sched_free;
  KESH_sched_free = (KESH_sched_free + 1) & KESH_TASK_BITMASK;
  if (KESH_sched_free == KESH_sched_full) {
    KESH_sched_free = slot;
    atomic_end(s);
    return FALSE;
  }
  atomic_end(s);
  KESH_queue[slot].tp = tp;
  return TRUE;
}

bool KESH_run_next_task() {
  if (KESH_sched_full == KESH_sched_free) return FALSE;
  atomic_t s = atomic_start();
  KESH_task_t tp = KESH_queue[KESH_sched_full].tp;
  KESH_queue[KESH_sched_full].tp = nullptr;
  KESH_sched_full = (KESH_sched_full + 1) & KESH_TASK_BITMASK;
  atomic_end(s);
  tp();
  return TRUE;
}

void* nmemcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  for (size_t i = 0; i < n; i++) d[i] = s[i];
  return to;
}

void* nmemset(void* to, int val, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  for (size_t i = 0; i < n; i++) d[i] = static_cast<uint8_t>(val);
  return to;
}
