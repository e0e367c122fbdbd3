// Process signals: SIGINT, SIGTERM and SIGHUP end the run with a line naming
// the signal and the simulated time; SIGPIPE is ignored so that a write to a
// closed front-end connection fails instead of killing us. A failed standard
// output ends the run too.
#pragma once

#include <atomic>
#include <csignal>

extern int signaled;  // the run's closing line has been printed
// The signal that asks the run to end, set by the handler, or SIGPIPE once
// standard output has failed; 0 while none has. The main thread acts on it
// (see lirra_check_signal).
extern std::atomic<int> pending_signal;

void init_signals();
void handle_signal(int sig);
// Ends the process when a signal has asked for it: for SIGINT, SIGTERM and
// SIGHUP with "Exiting on SIG... at <time>." on standard output (begun on a
// line of its own), after what was printed before it; quietly after a
// broken pipe on standard output. Called by the main thread wherever it may
// wait or spin.
// Inline, since the main loop calls it after every event: the test is one
// load, and only acting on a signal is out of line.
[[noreturn]] void lirra_end_on_signal(int sig);
// Called by a run ending on a signal just before its closing line (for
// SIGPIPE: with nothing printed after it), when set.
extern void (*lirra_at_signal_end)(int sig);
inline void lirra_check_signal() {
  const int sig = pending_signal.load(std::memory_order_acquire);
  if (sig == 0 || signaled != 0) [[likely]]
    return;
  lirra_end_on_signal(sig);
}
// The exit status of a run ended by `sig` (a signal lirra_check_signal acts
// on): 0 for SIGINT, 128 + the signal's number for the others.
int lirra_signal_exit_status(int sig);
// Called when a write to standard output has failed with errno `err`: a
// broken pipe (the reader has gone, as with `| head`) ends the run quietly
// at the main thread's next check; any other failure ends it with a line on
// standard error, since the output would no longer be whole.
void lirra_stdout_failed(int err);
// At start-up, before any file or socket is opened: a standard output that
// is closed (`>&-`) or open for reading only cannot take the run's output,
// which ends the run at once as a failed write would, with "SIM: Cannot
// write standard output: Bad file descriptor" and status -1. Closed, its
// number would go to the first socket opened, and the lines into that.
void lirra_check_standard_streams();
