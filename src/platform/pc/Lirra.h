// Lirra: the simulator's entry point, its main loop and the life cycle of
// every node.
#pragma once

#include <cstdint>
#include <string>

#include "platform/pc/queue/events.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

namespace Lirra {

// The whole run: options, start-up, boot scheduling, main loop. Returns the
// exit status after the completion line; help, usage and start-up errors end
// the process themselves.
int main(int argc, char** argv);

// The run settings, as read from the command line.
struct Settings {
  int num_nodes_total = 0;
  long long num_nodes_start = -1;
  uint64_t max_run_time = 0;  // ticks; 0: no limit
  const char* adc_model_name = nullptr;
  const char* model_name = nullptr;
  const char* lossy_file = nullptr;
  const char* eeprom_name = nullptr;
  long long start_interval = 10;  // seconds
  int rate_limited = 0;
  const char* rate_constant = "1.0";
  double rate_value = 1.0;
  int radio_kb_rate = 40;
  const char* stats_file = nullptr;  // -stats=
  const char* power_file = nullptr;  // -power=
  bool fast = false;  // -fast: events of one tick first in, first out
};

// Reads the options between the program name and the node count. Help, usage
// and a value that is not a valid number in full (-b=, -l=, -s=, -t=) end the
// process.
Settings parse_options(int argc, char** argv);
// The node count of the last argument; a count that is not a whole number in
// full, or is 0 or less, ends the process with the usage line, one above
// KESNODES with its real value.
int read_node_count(const char* progname, const char* text);

// How long the paced loop sleeps once simulated time has reached sim_time
// after elapsed_micros of wall-clock time: the lead beyond 10,000 ticks of
// what rate_value allows, turned into wall-clock microseconds at that rate.
// Defined for every finite positive rate and every time.
int64_t pace_delay_micros(int64_t elapsed_micros, int64_t sim_time, double rate_value);

// How often an idle run looks for a SIGINT while it waits for an event.
inline constexpr int kIdleWakeMillis = 10;

[[noreturn]] void help(const char* progname);
[[noreturn]] void usage(const char* progname);
// Prints "lirra <version>" on standard output and exits with status 0.
[[noreturn]] void version();

// Runs tasks and events until simulated time reaches max_run_time (0: no
// limit). With rate_limited, simulated time is held to rate_value times the
// wall clock.
void run_main_loop(uint64_t max_run_time, bool rate_limited, double rate_value);

}  // namespace Lirra

void event_boot_handle(event_t* fevent, KES_state_t* state);
void lirra_start_mote(uint16_t moteID);
void lirra_stop_mote(uint16_t moteID);
// Sets every module variable of the node back to zero.
void lirra_initialise_node(int node);

// Deliver a message from the front end into the current node's stack, as
// received by radio or over the UART: crc is set to 1 and the message goes
// to the active-message layer. Returns the buffer to fill next.
KES_MsgPtr LIRRA_received_radio(KES_MsgPtr packet);
KES_MsgPtr LIRRA_received_uart(KES_MsgPtr packet);
