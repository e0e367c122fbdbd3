#include "platform/pc/Lirra.h"

#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/dbg_categories.h"
#include "platform/pc/frontend/external_comm.h"
#include "platform/pc/frontend/peer_user.h"
#include "platform/pc/frontend/sockets.h"
#include "platform/pc/hardware/HPLClock.h"
#include "platform/pc/hardware/hardware.h"
#include "platform/pc/hardware/hpl.h"
#include "platform/pc/models/adc_model.h"
#include "platform/pc/models/eeprom.h"
#include "platform/pc/models/rfm_model.h"
#include "platform/pc/models/spatial_model.h"
#include "platform/pc/progress.h"
#include "platform/pc/queue/event_loop.h"
#include "platform/pc/radio/ChannelMonC.h"
#include "platform/pc/radio/DorsaHighSpeedRadioM.h"
#include "platform/pc/radio/RadioTimingC.h"
#include "platform/pc/radio/SecDedEncoding.h"
#include "platform/pc/radio/SpiByteFifoC.h"
#include "platform/pc/seed.h"
#include "platform/pc/signals.h"
#include "platform/pc/sim_state.h"
#include "platform/pc/stats/node_stats.h"
#include "platform/pc/version.h"
#include "system/ADCC.h"
#include "system/AMStandard.h"
#include "system/Counters.h"
#include "system/LedsC.h"
#include "system/RandomLFSR.h"
#include "system/TimerM.h"
#include "system/sched.h"
#include "types/dbg.h"
#include "wiring.h"

namespace Lirra {

void help(const char* progname) {
  fprintf(stderr, "Usage: %s [options] num_nodes\n", progname);
  fprintf(stderr, "  [options] are:\n");
  fprintf(stderr, "  -h, --help        Display this message.\n");
  fprintf(stderr, "  -gui              pauses simulation waiting for GUI to connect\n");
  fprintf(stderr, "  -a=<model>        specifies ADC model (generic is default)\n");
  fprintf(stderr, "                    options: generic random\n");
  fprintf(stderr, "  -b=<sec>          motes boot over first <sec> seconds (default 10)\n");
  fprintf(stderr, "  -e=<file>         use <file> for eeprom; otherwise anonymous file is used\n");
  fprintf(stderr, "  -fast             events of one tick in the order scheduled (faster)\n");
  fprintf(stderr, "  -l=<scale>        run sim at <scale> times real time (fp constant)\n");
  fprintf(stderr, "  -r=<model>        specifies a radio model (simple is default)\n");
  fprintf(stderr, "                    options: simple lossy\n");
  fprintf(stderr, "  -rf=<file>        specifies file for lossy mode (lossy.nss is default)\n");
  fprintf(stderr, "                    implicitly selects lossy model\n");
  fprintf(stderr, "  -power=<file>     currents and supply for the energy of -stats=\n");
  fprintf(stderr, "  -s=<num>          only boot <num> of nodes\n");
  fprintf(stderr, "  -stats=<file>     write per-node statistics (CSV) when the run ends\n");
  fprintf(stderr, "  -t=<sec>          run simulation for <sec> virtual seconds\n");
  fprintf(stderr, "  num_nodes         number of nodes to simulate\n");
  fprintf(stderr, "\n");
  dbg_help();
  fprintf(stderr, "\n");
  exit(-1);
}

// Not in the help, whose text is fixed; "--version" is accepted wherever "-h"
// is, and ends with status 0 like any request that succeeded.
void version() {
  printf("lirra %s\n", lirra_version());
  exit(0);
}

void usage(const char* progname) {
  fprintf(stderr, "Usage: %s [-h|--help] [options] num_nodes_total\n", progname);
  exit(-1);
}

namespace {

// How long a finished run waits for its event clients to close their side.
constexpr int kEventCloseTimeoutMs = 250;

// A sign, if any, then digits (and, when a point is allowed, at most one
// point among them, with a digit on either side of it or both), and nothing
// else: no blanks, no exponent, no trailing text, which would otherwise be
// read as far as they go and silently mean another number.
bool is_number(const char* text, bool point_allowed) {
  if (*text == '+' || *text == '-') text++;
  bool digit = false;
  bool point = false;
  for (; *text != '\0'; text++) {
    if (isdigit(static_cast<unsigned char>(*text))) {
      digit = true;
    } else if (*text == '.' && point_allowed && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// A whole number, saturating at the 64-bit limits instead of wrapping: a
// number too large for int still means what it says. Anything but a number
// in full is refused with "SIM: Invalid <what>: <text>.".
long long option_number(const char* text, const char* what) {
  if (!is_number(text, false)) {
    fprintf(stderr, "SIM: Invalid %s: %s.\n", what, text);
    exit(-1);
  }
  return strtoll(text, nullptr, 10);
}

// The digits of a positive number as written, without a sign or leading
// zeros: the count to report when it does not even fit in 64 bits.
std::string digits_of(const char* text) {
  if (*text == '+') text++;
  while (*text == '0') text++;
  const char* end = text;
  while (isdigit(static_cast<unsigned char>(*end))) end++;
  return std::string(text, end);
}

// Seconds as ticks; a count of seconds beyond what 64 bits of ticks hold
// becomes the largest time there is.
int64_t seconds_to_ticks(long long secs) {
  if (secs > INT64_MAX / TICKS_PER_SECOND) return INT64_MAX;
  return static_cast<int64_t>(secs) * TICKS_PER_SECOND;
}

// A time limit in seconds, with a fraction if any, as whole ticks rounded
// down (0: none); text that is not a decimal number in full (a sign, digits,
// a point; no exponent) is refused. 0 or less means no limit, a positive
// limit shorter than one tick is one tick, and one beyond 64 bits of ticks
// the longest time there is.
uint64_t time_limit_ticks(const char* text) {
  if (!is_number(text, true)) {
    fprintf(stderr, "SIM: Invalid time limit: %s.\n", text);
    exit(-1);
  }
  const bool negative = *text == '-';
  if (*text == '+' || *text == '-') text++;
  int64_t secs = 0;
  bool too_long = false;
  for (; isdigit(static_cast<unsigned char>(*text)); text++) {
    if (secs > (INT64_MAX - 9) / 10)
      too_long = true;
    else
      secs = secs * 10 + (*text - '0');
  }
  // The fraction in hundred-millionths of a second (25 to the tick); later
  // digits only say whether it is above zero.
  int64_t fraction = 0;
  bool any_fraction = false;
  if (*text == '.') {
    int digits = 0;
    for (text++; isdigit(static_cast<unsigned char>(*text)); text++) {
      any_fraction = any_fraction || *text != '0';
      if (digits < 8) {
        fraction = fraction * 10 + (*text - '0');
        digits++;
      }
    }
    for (; digits < 8; digits++) fraction *= 10;
  }
  if (negative || (secs == 0 && !too_long && !any_fraction)) return 0;
  if (too_long) return INT64_MAX;
  const int64_t whole = seconds_to_ticks(secs);
  if (whole > INT64_MAX - fraction / 25) return INT64_MAX;
  const int64_t ticks = whole + fraction / 25;
  return ticks > 0 ? static_cast<uint64_t>(ticks) : 1;
}

}  // namespace

Settings parse_options(int argc, char** argv) {
  Settings s;
  const char* prog = argv[0];
  for (int i = 1; i < argc - 1; i++) {
    const char* arg = argv[i];
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      help(prog);
    } else if (strcmp(arg, "--version") == 0) {
      version();
    } else if (strcmp(arg, "-gui") == 0) {
      GUI_enabled = 1;
    } else if (strcmp(arg, "-fast") == 0) {
      s.fast = true;
    } else if (strncmp(arg, "-a=", 3) == 0) {
      s.adc_model_name = arg + 3;
    } else if (strncmp(arg, "-b=", 3) == 0) {
      s.start_interval = option_number(arg + 3, "boot interval");
    } else if (strncmp(arg, "-ef=", 4) == 0) {
      s.eeprom_name = arg + 4;
    } else if (strncmp(arg, "-e=", 3) == 0) {
      s.eeprom_name = arg + 3;  // the name the help gives the option
    } else if (strncmp(arg, "-l=", 3) == 0) {
      s.rate_limited = 1;
      s.rate_constant = arg + 3;
      // The number in full, as strtod reads it, and nothing before or after.
      char* end = nullptr;
      s.rate_value = strtod(s.rate_constant, &end);
      const bool whole = end != s.rate_constant && *end == '\0' &&
                         !isspace(static_cast<unsigned char>(*s.rate_constant));
      // An infinite rate (or one that overflows as it is read) cannot pace
      // anything; NaN fails the comparison as well.
      if (!whole || !(s.rate_value > 0) || !std::isfinite(s.rate_value)) {
        fprintf(stderr, "SIM: Invalid rate constant: %s.\n", s.rate_constant);
        exit(-1);
      }
    } else if (strncmp(arg, "-r=", 3) == 0) {
      s.model_name = arg + 3;
    } else if (strncmp(arg, "-rf=", 4) == 0) {
      s.model_name = "lossy";
      s.lossy_file = arg + 4;
    } else if (strncmp(arg, "-stats=", 7) == 0) {
      s.stats_file = arg + 7;
    } else if (strncmp(arg, "-power=", 7) == 0) {
      s.power_file = arg + 7;
    } else if (strncmp(arg, "-s=", 3) == 0) {
      s.num_nodes_start = option_number(arg + 3, "number of nodes to boot");
    } else if (strncmp(arg, "-t=", 3) == 0) {
      s.max_run_time = time_limit_ticks(arg + 3);
    } else {
      usage(prog);
    }
  }
  return s;
}

int read_node_count(const char* prog, const char* text) {
  if (!is_number(text, false)) usage(prog);
  errno = 0;
  const long long count = strtoll(text, nullptr, 10);
  const bool beyond_64_bits = errno == ERANGE;
  if (count <= 0) usage(prog);
  if (count > KESNODES) {
    const std::string specified = beyond_64_bits ? digits_of(text) : std::to_string(count);
    fprintf(stderr,
            "Lirra: I am compiled for maximum of %d nodes and you have specified %s nodes.\n",
            KESNODES, specified.c_str());
    fprintf(stderr, "Lirra: Exiting...\n");
    exit(-1);
  }
  return static_cast<int>(count);
}

int64_t pace_delay_micros(int64_t elapsed_micros, int64_t sim_time, double rate_value) {
  // In floating point throughout: the allowed time of a huge rate, or the
  // sleep of a tiny one, need not fit in an integer, and is only cut down to
  // one once it is known to fit.
  const double allowed = static_cast<double>(elapsed_micros) * 4.0 * rate_value;
  const double now = static_cast<double>(sim_time);
  if (!(allowed + 10000.0 < now)) return 0;
  const double micros = (now - allowed) / 4.0 / rate_value;
  constexpr double kLongest = 4.0e18;  // about 127,000 years; below INT64_MAX
  return micros < kLongest ? static_cast<int64_t>(micros) : static_cast<int64_t>(kLongest);
}

namespace {

// Wall-clock time in microseconds from a clock that setting the system time
// does not move.
int64_t wall_micros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The end of a run: every node that is on finishes, in the order of their
// numbers, each with it current; the node current before stays current.
void finish_nodes() {
  const int16_t current = kes_state.current_node;
  for (int n = 0; n < kes_state.num_nodes; n++) {
    if (!kes_state.moteOn[n]) continue;
    kes_switch_to_node(n);
    Lirra::call::finish();
  }
  kes_switch_to_node(current);
}

node_stats::PowerTable power_table;

// Writes the statistics file of -stats=, if any, as the run ends; a failure
// ends the process with status 255 instead of the usual ending, so that a
// run without its statistics is never taken for a complete one.
void write_stats() {
  if (!node_stats::output_open()) return;
  char error[1024];
  if (!node_stats::write_output(kes_state.num_nodes, power_table, error, sizeof error)) {
    if (progress::active) fputs("\r\x1b[K", stderr);
    fprintf(stderr, "SIM: %s.\n", error);
    fflush(stdout);
    exit(-1);
  }
}

void stats_at_signal_end(int sig) {
  if (sig == SIGPIPE)
    node_stats::discard_output();
  else
    write_stats();
}

// Reads -power= and opens -stats=; a start-up error ends the process.
void set_up_stats(const Settings& s) {
  power_table = node_stats::default_power();
  char error[1024];
  if (s.power_file != nullptr && s.stats_file == nullptr) {
    fprintf(stderr, "SIM: -power= is used only with -stats=.\n");
    exit(-1);
  }
  if (s.stats_file == nullptr) return;
  if (*s.stats_file == '\0') {
    fprintf(stderr, "SIM: -stats= needs a file name.\n");
    exit(-1);
  }
  if (const char* bad = Counters::bad_name()) {
    fprintf(stderr, "SIM: Counter name '%s' is malformed or taken twice.\n", bad);
    exit(-1);
  }
  for (int i = 0; i < Counters::count(); i++) {
    if (node_stats::is_column(Counters::at(i).name())) {
      fprintf(stderr, "SIM: Counter name '%s' is a column of every run.\n", Counters::at(i).name());
      exit(-1);
    }
  }
  if (s.power_file != nullptr &&
      !node_stats::read_power_table(s.power_file, power_table, error, sizeof error)) {
    fprintf(stderr, "SIM: %s.\n", error);
    exit(-1);
  }
  if (!node_stats::open_output(s.stats_file, error, sizeof error)) {
    fprintf(stderr, "SIM: %s.\n", error);
    exit(-1);
  }
  lirra_at_signal_end = stats_at_signal_end;
}

// Between two events, the one orderly place to end on a signal: the nodes
// finish first, unless standard output has failed and could not take what
// they print. A signal acted on anywhere else (in the middle of an event,
// waiting for a front end) ends the run without it.
[[noreturn, gnu::noinline, gnu::cold]] void end_between_events(int sig) {
  if (sig != SIGPIPE) finish_nodes();
  lirra_end_on_signal(sig);
}
// Inline, since the main loop asks after every event: the test is one load,
// as in lirra_check_signal, and acting on a signal is out of line.
inline void check_signal_between_events() {
  const int sig = pending_signal.load(std::memory_order_acquire);
  if (sig == 0 || signaled != 0) [[likely]]
    return;
  end_between_events(sig);
}

// Sleeps in pieces that usleep accepts, so a long lead is slept in full and
// a SIGINT still ends the run promptly.
void pace_sleep(int64_t micros) {
  constexpr int64_t kMaxPiece = 500000;
  while (micros > 0) {
    check_signal_between_events();
    const int64_t piece = micros < kMaxPiece ? micros : kMaxPiece;
    usleep(static_cast<useconds_t>(piece));
    micros -= piece;
  }
}

void schedule_boots(const Settings& s) {
  const int n = static_cast<int>(s.num_nodes_start);
  for (int i = 0; i < n; i++) {
    // 64-bit arithmetic: a long boot window or a raw generator value plus the
    // index never overflows.
    int64_t r = rand();
    if (s.start_interval > 0) r %= seconds_to_ticks(s.start_interval);
    kes_state.node_state[i].time = i + r;
    dbg_clear(DBG_SIM | DBG_USR3, "SIM: Time for mote %lli initialized to %lli.\n",
              static_cast<long long>(i), static_cast<long long>(kes_state.node_state[i].time));
  }
  for (int i = 0; i < n; i++) {
    auto* fevent = static_cast<event_t*>(malloc(sizeof(event_t)));
    fevent->mote = i;
    fevent->time = kes_state.node_state[i].time;
    fevent->handle = event_boot_handle;
    fevent->cleanup = event_default_cleanup;
    fevent->force = 1;
    fevent->data = nullptr;
    queue_insert_event(&kes_state.queue, fevent);
    char ftime[128];
    printOtherTime(ftime, sizeof ftime, fevent->time);
    dbg(DBG_BOOT, "BOOT: Scheduling for boot at %s.\n", ftime);
  }
}

}  // namespace

namespace {

// An empty queue without -gui and without a front end would wait for ever
// without a word; it is said once, on standard error, so that standard
// output stays the run's own.
void tell_idle_once() {
  static bool told = false;
  if (told || GUI_enabled != 0 || frontEndConnected()) return;
  told = true;
  char ftime[128];
  printTime(ftime, sizeof ftime);
  if (progress::active) fputs("\r\x1b[K", stderr);
  fprintf(stderr,
          "SIM: Nothing is left to simulate at %s and no front end is connected; "
          "waiting for a front end's command on port %d.\n",
          ftime, vantrelCommandPort);
}

}  // namespace

void run_main_loop(uint64_t max_run_time, bool rate_limited, double rate_value) {
  const int64_t startTime = wall_micros();
  progress::start(max_run_time);
  queue_drive(&kes_state.queue, [&](const auto& queue) {
    for (;;) {
      check_signal_between_events();
      // The rest of a group already begun belongs to the tick the limit was
      // reached at.
      if (max_run_time != 0 && static_cast<uint64_t>(kes_state.kes_time) >= max_run_time &&
          !queue.in_group())
        break;
      while (KESH_tasks_pending()) KESH_run_next_task();
      event_t* fevent = queue.take();
      if (fevent == nullptr) {
        // Only a front end's command can add an event now: wait for one
        // without spinning, waking now and then so that a signal is acted on
        // without delay.
        tell_idle_once();
        progress::tick();
        queue_wait_for_event(&kes_state.queue, kIdleWakeMillis);
        continue;
      }
      vantrel_publish_time(kes_state.kes_time);
      queue_handle_taken_inline(fevent);
      progress::event();
      if (rate_limited) {
        progress::tick();
        pace_sleep(pace_delay_micros(wall_micros() - startTime, kes_state.kes_time, rate_value));
      }
    }
  });
  progress::finish();
}

int main(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) help(argv[0]);
  if (argc == 2 && strcmp(argv[1], "--version") == 0) version();
  if (argc < 2) usage(argv[0]);
  dbg_init();
  Settings s = parse_options(argc, argv);

  s.num_nodes_total = read_node_count(argv[0], argv[argc - 1]);
  if (s.num_nodes_start < 0 || s.num_nodes_start > s.num_nodes_total)
    s.num_nodes_start = s.num_nodes_total;

  lirra_check_standard_streams();
  set_up_stats(s);
  seed_from_environment();
  init_signals();
  initializeSockets();
  kes_state.num_nodes = static_cast<int16_t>(s.num_nodes_total);

  const bool simple_model = s.model_name == nullptr || strcmp(s.model_name, "simple") == 0;
  if (simple_model) {
    kes_state.rfm = create_simple_model();
  } else if (strcmp(s.model_name, "lossy") == 0) {
    kes_state.rfm = create_lossy_model(s.lossy_file);
  } else {
    fprintf(stderr, "SIM: Don't recognize RFM model type %s.\n", s.model_name);
    exit(-1);
  }
  if (s.adc_model_name == nullptr || strcmp(s.adc_model_name, "generic") == 0) {
    kes_state.adc = create_generic_adc_model();
  } else if (strcmp(s.adc_model_name, "random") == 0) {
    kes_state.adc = create_random_adc_model();
  } else {
    fprintf(stderr, "SIM: Bad ADC model name: %s\n", s.adc_model_name);
    exit(-1);
  }
  if (s.eeprom_name != nullptr)
    namedEEPROM(s.eeprom_name, s.num_nodes_total, DEFAULT_EEPROM_SIZE);
  else
    anonymousEEPROM(s.num_nodes_total, DEFAULT_EEPROM_SIZE);
  dbg_clear(DBG_SIM | DBG_BOOT, "SIM: EEPROM system initialized.\n");
  kes_state.space = create_simple_spatial_model();
  kes_state.radio_kb_rate = s.radio_kb_rate;
  kes_state_model_init();
  lirra_check_signal();  // reading a large lossy file may have taken a while
  init_hardware();
  queue_init(&kes_state.queue);
  if (s.fast) {
    queue_use_fifo_order(&kes_state.queue);
    queue_group_in_step(&kes_state.queue);
  }
  channel_mon_let_listeners_sleep(s.fast && simple_model);
  spi_step_in_groups(s.fast && simple_model);
  channel_mon_step_in_groups(s.fast && simple_model);
  dbg_clear(DBG_SIM, "SIM: event queue initialized.\n");

  if (GUI_enabled) {
    waitForGuiConnection();
    VantrelInitEvent record{};
    record.numMotes = s.num_nodes_total;
    sendVantrelEvent(0xFFFF, AM_VANTRELINITEVENT, 0, &record);
  }

  schedule_boots(s);
  run_main_loop(s.max_run_time, s.rate_limited != 0, s.rate_value);
  finish_nodes();
  write_stats();
  // Standard output stays locked to the end: the front end's threads, which
  // run on, print nothing after the last line and nothing during exit.
  flockfile(stdout);
  say_remaining_refusals();
  printf("Simulation of %i motes completed.\n", s.num_nodes_total);
  // The run's output is only complete once it has been written.
  if (fflush(stdout) != 0) {
    lirra_stdout_failed(errno);
    lirra_check_signal();
  }
  if (socketsInitialized.load() != 0) closeEventClients(kEventCloseTimeoutMs);
  return 0;
}

}  // namespace Lirra

void event_boot_handle(event_t*, KES_state_t*) {
  char ftime[128];
  printTime(ftime, sizeof ftime);
  dbg(DBG_BOOT, "BOOT: Mote booting at time %s.\n", ftime);
  lirra_start_mote(static_cast<uint16_t>(kes_state.current_node));
}

// Exactly the module state of one node, the node OS's and the
// application's; simulator-side tables stay.
void lirra_initialise_node(int node) {
  LedsC::state.reset(node);
  ADCC::state.reset(node);
  AMStandard::state.reset(node);
  DorsaHighSpeedRadioM::state.reset(node);
  SecDedEncoding::state.reset(node);
  RandomLFSR::state.reset(node);
  ChannelMonC::state.reset(node);
  RadioTimingC::state.reset(node);
  SpiByteFifoC::state.reset(node);
  TimerM::state.reset(node);
  HPLClock::state.reset(node);
  Application::reset(node);
}

// An injected message counts as correctly received.
KES_MsgPtr LIRRA_received_radio(KES_MsgPtr packet) {
  packet->crc = 1;
  return Lirra::call::RadioReceiveMsg::receive(packet);
}

KES_MsgPtr LIRRA_received_uart(KES_MsgPtr packet) {
  packet->crc = 1;
  return Lirra::call::UARTReceiveMsg::receive(packet);
}

void lirra_start_mote(uint16_t moteID) {
  if (moteID >= kes_state.num_nodes || kes_state.moteOn[moteID]) return;
  lirra_initialise_node(moteID);
  kes_state.moteOn[moteID] = TRUE;
  node_stats::node_started(moteID);
  kes_switch_to_node(moteID);
  kes_state.node_state[moteID].time = kes_state.kes_time;
  Lirra::call::StdControl::init();
  Lirra::call::StdControl::start();
  kes_state.node_state[moteID].pot_setting = kStartPotSetting;
  while (KESH_run_next_task()) {
  }
}

void lirra_stop_mote(uint16_t moteID) {
  if (moteID >= kes_state.num_nodes || !kes_state.moteOn[moteID]) return;
  kes_state.moteOn[moteID] = FALSE;
  node_stats::node_stopped(moteID);
  // The radio loses power with the node: its bit leaves the air now, not at
  // a bit event that an off node never has, and the radio events still
  // queued are dropped or, once the node is on again, discarded.
  spi_power_off(moteID);
  channel_mon_power_off(moteID);
  radio_timing_power_off(moteID);
  adc_power_off(moteID);  // a conversion under way never reports
  kes_switch_to_node(moteID);
  kes_state.node_state[moteID].time = kes_state.kes_time;
  Lirra::call::StdControl::stop();
}
