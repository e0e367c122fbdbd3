// The task FIFO shared by all nodes: eight slots, at most seven pending.
#pragma once

#include <cstdint>

#include "system/kes.h"

using KESH_task_t = void (*)();

struct KESH_sched_entry_T {
  KESH_task_t tp;  // task to run, null once taken
};

inline constexpr int KESH_MAX_TASKS = 8;
inline constexpr int KESH_TASK_BITMASK = 7;

extern KESH_sched_entry_T KESH_queue[KESH_MAX_TASKS];
extern uint8_t KESH_sched_full;  // oldest pending task
extern uint8_t KESH_sched_free;  // next free slot

// Appends a task; false (and the task is lost) when seven are already pending.
bool KES_post(KESH_task_t tp);
// Runs the oldest pending task; false when none is pending.
bool KESH_run_next_task();
// Whether a task is pending. Inline: the main loop asks after every event,
// and nearly always none is.
inline bool KESH_tasks_pending() { return KESH_sched_full != KESH_sched_free; }
