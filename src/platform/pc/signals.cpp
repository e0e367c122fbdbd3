#include "platform/pc/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/frontend/peer_user.h"
#include "platform/pc/progress.h"
#include "platform/pc/sim_state.h"
#include "types/dbg.h"

int signaled = 0;
void (*lirra_at_signal_end)(int sig) = nullptr;
std::atomic<int> pending_signal{0};

namespace {

// The failure of standard output other than a broken pipe, for the line
// that ends the run (0: none).
std::atomic<int> stdout_error{0};

// Sets the signal that ends the run, unless one already has.
void request_end(int sig) {
  int none = 0;
  pending_signal.compare_exchange_strong(none, sig, std::memory_order_release);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

[[noreturn, gnu::noinline]] void end_run(int sig) {
  progress::finish();
  // Held to the end, so that no other thread prints after the closing line.
  flockfile(stdout);
  signaled = 1;
  if (lirra_at_signal_end != nullptr) lirra_at_signal_end(sig);
  if (sig == SIGPIPE) {
    const int err = stdout_error.load(std::memory_order_relaxed);
    if (err == 0) exit(128 + SIGPIPE);  // the reader has gone: nothing to say
    fprintf(stderr, "SIM: Cannot write standard output: %s\n", strerror(err));
    exit(-1);
  }
  // A handler may have been waiting for a front end in the middle of a line.
  if (dbg_line_open.load(std::memory_order_relaxed)) putchar('\n');
  say_remaining_refusals();
  char ftime[128];
  printTime(ftime, sizeof ftime);
  printf("Exiting on %s at %s.\n", signal_name(sig), ftime);
  exit(lirra_signal_exit_status(sig));
}

}  // namespace

// The handler only records the signal: formatting and printing from inside it
// could interleave with, or deadlock on, the output it interrupted.
void handle_signal(int sig) {
  if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) request_end(sig);
}

void init_signals() {
  struct sigaction action {};
  action.sa_handler = handle_signal;
  sigemptyset(&action.sa_mask);
  // Restarted, not failed: a write interrupted while standard output is
  // blocked would otherwise lose the lines buffered for it.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int lirra_signal_exit_status(int sig) { return sig == SIGINT ? 0 : 128 + sig; }

void lirra_end_on_signal(int sig) { end_run(sig); }

void lirra_stdout_failed(int err) {
  if (err != EPIPE) {
    int none = 0;
    stdout_error.compare_exchange_strong(none, err == 0 ? EIO : err, std::memory_order_relaxed);
  }
  request_end(SIGPIPE);
}

void lirra_check_standard_streams() {
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
    fprintf(stderr, "SIM: Cannot write standard output: %s\n", strerror(EBADF));
    exit(-1);
  }
}
