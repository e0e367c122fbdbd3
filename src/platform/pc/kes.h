// Process signals: SIGINT ends the run with its line, SIGPIPE is ignored so
// that a write to a closed front-end connection fails instead of killing us.
#pragma once

#include <csignal>

extern int signaled;  // the SIGINT line has been printed
// Set by the SIGINT handler; the main thread acts on it (see lirra_check_signal).
extern volatile sig_atomic_t sigint_pending;

void init_signals();
void handle_signal(int sig);
// Prints the SIGINT line and ends the process when a SIGINT has arrived.
// Called by the main thread wherever it may wait or spin.
void lirra_check_signal();
