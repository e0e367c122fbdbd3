#include "system/sched.h"

#include "platform/pc/stats/node_stats.h"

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
  node_stats::count_task();
  tp();
  return TRUE;
}
