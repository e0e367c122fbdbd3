#include "platform/pc/progress.h"

#include <time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/pc/sim_state.h"

namespace progress {

bool active = false;
uint32_t countdown = kEventsPerClockRead;

namespace {

constexpr int64_t kRefreshNanos = 250'000'000;  // four times a second

uint64_t limit = 0;
uint64_t events = 0;  // handled since the start, counted in clock-read batches
int64_t last_wall = 0;
int64_t last_sim = 0;
uint64_t last_events = 0;

int64_t now_nanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void write_all(const char* text, size_t len) {
  while (len > 0) {
    const ssize_t n = write(STDERR_FILENO, text, len);
    if (n <= 0) return;
    text += n;
    len -= static_cast<size_t>(n);
  }
}

// A rate with three significant digits and a k or M for thousands and
// millions: "950", "12.3 k", "4.56 M".
void format_rate(char* buf, size_t len, double rate) {
  if (rate >= 1e6)
    snprintf(buf, len, "%.3g M", rate / 1e6);
  else if (rate >= 1e3)
    snprintf(buf, len, "%.3g k", rate / 1e3);
  else
    snprintf(buf, len, "%.3g", rate);
}

}  // namespace

void start(uint64_t max_run_time) {
  active = isatty(STDERR_FILENO) != 0;
  if (!active) return;
  limit = max_run_time;
  events = 0;
  last_events = 0;
  countdown = kEventsPerClockRead;
  last_wall = now_nanos();
  last_sim = kes_state.kes_time;
}

void tick() {
  if (!active) return;
  events += kEventsPerClockRead - countdown;
  countdown = kEventsPerClockRead;
  const int64_t wall = now_nanos();
  const int64_t elapsed = wall - last_wall;
  if (elapsed < kRefreshNanos) return;
  const int64_t sim = kes_state.kes_time;
  const double seconds = static_cast<double>(elapsed) / 1e9;
  const double sim_rate = static_cast<double>(sim - last_sim) / TICKS_PER_SECOND / seconds;
  const double event_rate = static_cast<double>(events - last_events) / seconds;
  last_wall = wall;
  last_sim = sim;
  last_events = events;

  char when[64];
  printOtherTime(when, sizeof when, sim);
  char share[48] = "";
  if (limit != 0)
    snprintf(share, sizeof share, "  %5.1f%% of -t", 100.0 * static_cast<double>(sim) / limit);
  // The line ends with the cursor at its start: debug lines sent to the same
  // terminal then begin at the left edge.
  char sim_speed[32], event_speed[32];
  format_rate(sim_speed, sizeof sim_speed, sim_rate);
  format_rate(event_speed, sizeof event_speed, event_rate);
  char line[256];
  const int len = snprintf(line, sizeof line, "\rsim %s%s  %s sim s/s  %s events/s\x1b[K\r", when,
                           share, sim_speed, event_speed);
  if (len > 0) write_all(line, static_cast<size_t>(len) < sizeof line ? len : sizeof line - 1);
}

void finish() {
  if (!active) return;
  active = false;
  static const char kErase[] = "\r\x1b[K";
  write_all(kErase, sizeof kErase - 1);
}

}  // namespace progress
