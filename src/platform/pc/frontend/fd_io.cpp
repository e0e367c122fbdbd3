/*
 * Repeats recv, send and poll when a signal interrupts them, so that callers never see EINTR, and
 * turns the outcome of both transfers into a count, kWouldBlock or -1 through one helper.
 */
#include "platform/pc/frontend/fd_io.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace fd_io {

namespace {

// Reads errno, so it must run before any other call can overwrite it.
ssize_t moved_or_why(ssize_t n) {
  if (n >= 0) return n;
  return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
}

// poll's time-out for a deadline: the milliseconds left, rounded up so that
// the wait never ends before the deadline.
int poll_timeout_ms(clock::time_point deadline) {
  if (deadline == clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now()).count();
  // A deadline 5 ms past leaves -5, which poll would take as an endless wait; the clamp makes it
  // 0, an immediate check.
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

}  // namespace

ssize_t recv_now(int fd, void* buf, size_t len) {
  for (;;) {
    const ssize_t n = recv(fd, buf, len, MSG_DONTWAIT);
    if (n >= 0 || errno != EINTR) return moved_or_why(n);
  }
}

ssize_t send_now(int fd, const void* buf, size_t len) {
  for (;;) {
    const ssize_t n = send(fd, buf, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0 || errno != EINTR) return moved_or_why(n);
  }
}

int poll_until(pollfd* fds, nfds_t count, clock::time_point deadline) {
  for (;;) {
    const int n = poll(fds, count, poll_timeout_ms(deadline));
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace fd_io
