#include "platform/pc/frontend/client_table.h"

#include <utility>

void client_table::add(unique_fd client) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (unique_fd& slot : slots_) {
      if (slot) continue;
      slot = std::move(client);
      count_.fetch_add(1);
      break;
    }
  }
  client.reset();  // the table is full
  added_.notify_all();
}

unique_fd client_table::take(int slot) {
  unique_fd client = std::move(slots_[slot]);
  if (client) count_.fetch_sub(1);
  return client;
}

void client_table::clear() {
  for (int slot = 0; slot < MAX_CLIENT_CONNECTIONS; slot++) drop(slot);
}
