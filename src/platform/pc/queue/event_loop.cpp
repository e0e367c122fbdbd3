#include "platform/pc/queue/event_loop.h"

event_t* queue_pop_event(event_queue_t* queue) {
  int64_t key = 0;
  event_t* fevent = queue_drive(queue, [&key](const auto& taker) { return taker.pop(&key); });
  if (fevent != nullptr && dbg_active(DBG_QUEUE)) queue_print_pop(fevent, key);
  return fevent;
}

event_t* queue_take_next(event_queue_t* queue) {
  return queue_drive(queue, [](const auto& taker) { return taker.take(); });
}

bool queue_in_group(const event_queue_t* queue) { return queue->store->in_group(); }

void queue_handle_taken(event_t* fevent) { queue_handle_taken_inline(fevent); }

bool queue_handle_next_event(event_queue_t* queue) {
  event_t* fevent = queue_take_next(queue);
  if (fevent == nullptr) return false;
  queue_handle_taken_inline(fevent);
  return true;
}
