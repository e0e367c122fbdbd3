// Owned descriptors are closed exactly once, and the front end's reads,
// writes and waits report what a connection did without ever blocking past
// their deadline.
#include "platform/pc/frontend/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Both ends of a connected socket pair, closed by the fixture.
class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    ours_.reset(ends[0]);
    peer_.reset(ends[1]);
  }
  unique_fd ours_;
  unique_fd peer_;
};

TEST(UniqueFd, ClosesWhatItOwnsOnceAndNothingElse) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const int fd = ends[0];
  close(ends[1]);
  {
    unique_fd first(fd);
    unique_fd second(std::move(first));
    EXPECT_EQ(first.get(), -1);
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), fd);
    second = std::move(second);  // onto itself: still held, still open
    EXPECT_EQ(second.get(), fd);
    EXPECT_TRUE(is_open(fd));
    second.reset();
    EXPECT_FALSE(is_open(fd));
    // The number is free again, and a new descriptor takes it; the
    // moved-from owner must not close that one as it goes.
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(ends[0], fd);
    close(ends[1]);
    second.reset(ends[0]);
  }
  EXPECT_FALSE(is_open(fd));
}

TEST(UniqueFd, AssigningClosesTheOldAndReleaseGivesUp) {
  int a[2], b[2];
  ASSERT_EQ(pipe(a), 0);
  ASSERT_EQ(pipe(b), 0);
  close(a[1]);
  close(b[1]);
  {
    unique_fd held(a[0]);
    held = unique_fd(b[0]);
    EXPECT_FALSE(is_open(a[0]));
    EXPECT_EQ(held.release(), b[0]);
    EXPECT_EQ(held.get(), -1);
  }
  EXPECT_TRUE(is_open(b[0]));
  close(b[0]);
}

TEST_F(SocketPair, ReceiveTellsNothingYetBytesAndTheEnd) {
  char buf[8];
  EXPECT_EQ(fd_io::recv_now(ours_.get(), buf, sizeof buf), fd_io::kWouldBlock);
  ASSERT_EQ(write(peer_.get(), "abc", 3), 3);
  EXPECT_EQ(fd_io::recv_now(ours_.get(), buf, sizeof buf), 3);
  shutdown(peer_.get(), SHUT_WR);
  EXPECT_EQ(fd_io::recv_now(ours_.get(), buf, sizeof buf), 0);
  EXPECT_EQ(fd_io::recv_now(-1, buf, sizeof buf), -1);
}

// A full connection has no room; one whose peer has gone fails without a
// SIGPIPE, which would end the whole process.
TEST_F(SocketPair, SendTellsNoRoomAndFailsQuietlyOnAClosedPeer) {
  const char junk[4096] = {};
  ssize_t n;
  while ((n = fd_io::send_now(ours_.get(), junk, sizeof junk)) > 0) {
  }
  EXPECT_EQ(n, fd_io::kWouldBlock);
  peer_.reset();
  EXPECT_EQ(fd_io::send_now(ours_.get(), junk, 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

TEST_F(SocketPair, PollWaitsUntilTheDeadlineAndNoLonger) {
  pollfd p = {ours_.get(), POLLIN, 0};
  const auto deadline = fd_io::clock::now() + std::chrono::milliseconds(30);
  EXPECT_EQ(fd_io::poll_until(&p, 1, deadline), 0);
  EXPECT_GE(fd_io::clock::now(), deadline);  // a time-out rounded down would wake early

  // Ready already: told at once, however far the deadline, or however past.
  ASSERT_EQ(write(peer_.get(), "x", 1), 1);
  for (const auto when : {fd_io::clock::time_point::max(), fd_io::clock::now(),
                          fd_io::clock::now() - std::chrono::seconds(1)}) {
    p.revents = 0;
    EXPECT_EQ(fd_io::poll_until(&p, 1, when), 1);
    EXPECT_EQ(p.revents, POLLIN);
  }
}

}  // namespace
