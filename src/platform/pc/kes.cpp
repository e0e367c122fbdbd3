#include "platform/pc/kes.h"

#include <cstdio>
#include <cstdlib>

#include "platform/pc/lirra.h"
#include "platform/pc/progress.h"

int signaled = 0;
volatile sig_atomic_t sigint_pending = 0;

// The handler only records the signal: formatting and printing from inside it
// could interleave with, or deadlock on, the output it interrupted.
void handle_signal(int sig) {
  if (sig == SIGINT) sigint_pending = 1;
}

void init_signals() {
  struct sigaction action {};
  action.sa_handler = handle_signal;
  sigemptyset(&action.sa_mask);
  // Restarted, not failed: a write interrupted while standard output is
  // blocked would otherwise lose the lines buffered for it.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void lirra_check_signal() {
  if (sigint_pending == 0 || signaled != 0) return;
  progress::finish();
  char ftime[128];
  printTime(ftime, sizeof ftime);
  // Held to the end, so that no other thread prints after this line.
  flockfile(stdout);
  printf("Exiting on SIGINT at %s.\n", ftime);
  signaled = 1;
  exit(0);
}
