#include "platform/pc/event_queue.h"

#include "platform/pc/external_comm.h"
#include "platform/pc/lirra.h"
#include "types/dbg.h"

void queue_init(event_queue_t* queue) { init_heap(&queue->heap); }

void queue_insert_event(event_queue_t* queue, event_t* fevent) {
  std::lock_guard<std::mutex> guard(queue->lock);
  heap_insert(&queue->heap, fevent, fevent->time);
}

int queue_is_empty(event_queue_t* queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  return heap_is_empty(&queue->heap);
}

int64_t queue_peek_event_time(event_queue_t* queue) {
  std::lock_guard<std::mutex> guard(queue->lock);
  return heap_get_min_key(&queue->heap);
}

static event_t* pop_event(event_queue_t* queue, int64_t* key) {
  event_t* fevent;
  {
    std::lock_guard<std::mutex> guard(queue->lock);
    fevent = static_cast<event_t*>(heap_pop_min_data(&queue->heap, key));
  }
  return fevent;
}

static void trace_pop(const event_t* fevent, int64_t key) {
  if (dbg_active(DBG_QUEUE)) {
    char ftime[128];
    printOtherTime(ftime, sizeof ftime, key);
    dbg(DBG_QUEUE, "Popping event for mote %i with time %s.\n", fevent->mote, ftime);
  }
}

event_t* queue_pop_event(event_queue_t* queue) {
  int64_t key = 0;
  event_t* fevent = pop_event(queue, &key);
  if (fevent != nullptr) trace_pop(fevent, key);
  return fevent;
}

bool queue_handle_next_event(event_queue_t* queue) {
  int64_t key = 0;
  event_t* fevent = pop_event(queue, &key);
  if (fevent == nullptr) return false;
  kes_state.kes_time = key;
  trace_pop(fevent, key);
  // A node number beyond the tables can only come from outside input; such
  // an event is never handled, and no module can still refer to it.
  if (fevent->mote < 0 || fevent->mote >= KESNODES) {
    event_cleanup(fevent);
    return true;
  }
  if (!kes_state.moteOn[fevent->mote] && fevent->force == 0) return true;
  kes_state.current_node = static_cast<int16_t>(fevent->mote);
  dbg(DBG_QUEUE, "Setting KES_LOCAL_ADDRESS to %hi\n", static_cast<short>(fevent->mote));
  atomic_t s = atomic_start();
  KES_LOCAL_ADDRESS = static_cast<uint16_t>(fevent->mote);
  atomic_end(s);
  fevent->handle(fevent, &kes_state);
  return true;
}
