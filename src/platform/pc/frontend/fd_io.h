// Descriptors the front end owns, and the reads, writes and waits on its
// connections. The threads that share a connection never block in a read or
// a write: they wait for it with poll, and then read or write what it takes
// at once.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>

// A file descriptor with one owner, which closes it once, when it lets it go.
class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up, open, to the caller.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held, if any, and holds fd instead.
  void reset(int fd = -1) {
    if (fd_ >= 0 && fd_ != fd) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

namespace fd_io {

using clock = std::chrono::steady_clock;

// What recv_now and send_now return when the connection has no bytes, or no
// room, at the moment.
inline constexpr ssize_t kWouldBlock = -2;

// One receive of at most len bytes that does not wait, resumed when a signal
// interrupts it: the count, 0 when the peer has closed, kWouldBlock when
// nothing has come, -1 on failure.
ssize_t recv_now(int fd, void* buf, size_t len);
// One send of at most len bytes that does not wait and never raises SIGPIPE:
// the count, kWouldBlock when there is no room, -1 on failure.
ssize_t send_now(int fd, const void* buf, size_t len);

// Polls until one of fds is ready or the deadline has passed, resumed with
// the time that is left when a signal interrupts it; polls once even when
// the deadline has passed already. time_point::max() waits without end.
// poll's count: 0 at the deadline, -1 on failure.
int poll_until(pollfd* fds, nfds_t count, clock::time_point deadline);

}  // namespace fd_io
