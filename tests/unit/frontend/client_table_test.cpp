// A table of front-end connections: the first free slot takes a new one, a
// full table closes it, and a slot given up hands its connection on or
// closes it, with the count kept beside the slots.
#include "platform/pc/frontend/client_table.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

class ClientTable : public ::testing::Test {
 protected:
  // A new connection for the table; its peer end stays with the test.
  unique_fd connection(int peer_index) {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    peers_[peer_index].reset(ends[1]);
    return unique_fd(ends[0]);
  }
  // Whether the table's end of the connection has been closed.
  bool closed(int peer_index) {
    char byte;
    return recv(peers_[peer_index].get(), &byte, 1, MSG_DONTWAIT) == 0;
  }
  std::mutex lock_;
  std::condition_variable added_;
  client_table table_{lock_, added_};
  unique_fd peers_[MAX_CLIENT_CONNECTIONS + 2];
};

TEST_F(ClientTable, FillsTheFirstFreeSlotAndClosesWhatDoesNotFit) {
  for (int i = 0; i < MAX_CLIENT_CONNECTIONS; i++) table_.add(connection(i));
  EXPECT_EQ(table_.count(), MAX_CLIENT_CONNECTIONS);
  table_.add(connection(MAX_CLIENT_CONNECTIONS));
  EXPECT_TRUE(closed(MAX_CLIENT_CONNECTIONS));
  EXPECT_EQ(table_.count(), MAX_CLIENT_CONNECTIONS);

  std::lock_guard<std::mutex> guard(lock_);
  const int second = table_.fd(1);
  unique_fd taken = table_.take(1);
  EXPECT_EQ(taken.get(), second);
  EXPECT_FALSE(closed(1));  // handed over open
  EXPECT_EQ(table_.fd(1), -1);
  EXPECT_EQ(table_.count(), MAX_CLIENT_CONNECTIONS - 1);
  EXPECT_FALSE(table_.take(1));  // a free slot has nothing to give
  EXPECT_EQ(table_.count(), MAX_CLIENT_CONNECTIONS - 1);

  table_.drop(2);
  EXPECT_TRUE(closed(2));
  EXPECT_EQ(table_.count(), MAX_CLIENT_CONNECTIONS - 2);
}

TEST_F(ClientTable, ReusesAFreedSlotBeforeLaterOnes) {
  table_.add(connection(0));
  table_.add(connection(1));
  {
    std::lock_guard<std::mutex> guard(lock_);
    table_.drop(0);
  }
  table_.add(connection(2));
  std::lock_guard<std::mutex> guard(lock_);
  EXPECT_NE(table_.fd(0), -1);
  EXPECT_EQ(table_.fd(2), -1);
  table_.clear();
  for (int i = 0; i < 3; i++) EXPECT_TRUE(closed(i)) << i;
  EXPECT_EQ(table_.count(), 0);
}

// The waiter is already waiting when the connection comes; without a
// wake-up it would sleep out its whole time-out.
TEST_F(ClientTable, AddingWakesWhoeverWaitsForAConnection) {
  std::condition_variable waiting_cond;
  bool waiting = false;
  std::chrono::steady_clock::duration waited{};
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(lock_);
    waiting = true;
    waiting_cond.notify_all();
    const auto start = std::chrono::steady_clock::now();
    added_.wait_for(lock, std::chrono::seconds(30), [&] { return table_.count() > 0; });
    waited = std::chrono::steady_clock::now() - start;
  });
  {
    // Taken back only once the waiter has let it go in its wait.
    std::unique_lock<std::mutex> lock(lock_);
    waiting_cond.wait(lock, [&] { return waiting; });
  }
  table_.add(connection(0));
  waiter.join();
  EXPECT_LT(waited, std::chrono::seconds(20));
}

}  // namespace
