// The front end's connections on one port: a fixed table of slots under a
// lock, and a condition that wakes whoever waits for a connection.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/pc/frontend/fd_io.h"

inline constexpr int MAX_CLIENT_CONNECTIONS = 4;  // per port

// The table owns the connections in its slots. A table is never destroyed:
// the process ends (exit) while the front end's threads still use its
// connections.
class client_table {
 public:
  client_table(std::mutex& lock, std::condition_variable& added) : lock_(lock), added_(added) {}
  client_table(const client_table&) = delete;
  client_table& operator=(const client_table&) = delete;

  // Takes the lock, puts the connection in the first free slot or closes it
  // when the table is full, and wakes whoever waits on the condition.
  void add(unique_fd client);

  // The rest with the lock held by the caller.
  int fd(int slot) const { return slots_[slot].get(); }  // -1 for a free slot
  // Frees the slot and hands its connection to the caller.
  [[nodiscard]] unique_fd take(int slot);
  // Frees the slot and closes its connection.
  void drop(int slot) { take(slot).reset(); }
  // Frees every slot.
  void clear();

  // Connections in the table, kept beside it under its lock so that any
  // thread may ask without taking the lock.
  int count() const { return count_.load(); }

 private:
  std::mutex& lock_;
  std::condition_variable& added_;
  std::array<unique_fd, MAX_CLIENT_CONNECTIONS> slots_;
  std::atomic<int> count_{0};
};
