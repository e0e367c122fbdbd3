// Per-node statistics of a run: time on and starts, the packet radio's
// state times and counts, LED on times and tasks run. They are kept for
// every run (a few increments at state changes that happen anyway) and
// written by -stats=. Node-OS modules include this header, which needs
// only the storage by node, not the simulation state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/per_node.h"

namespace node_stats {

// What the packet radio is doing, for its time and energy.
enum Radio : uint8_t {
  kRadioOff,       // the node is off
  kRadioListen,    // on, searching for a start symbol or waiting for an acknowledgement
  kRadioReceive,   // from a start symbol to the end of the acknowledgement period
  kRadioTransmit,  // a frame from start symbol to strength pulse, or an acknowledgement
  kRadioStates
};

inline constexpr int kLeds = 3;  // red, green, yellow: the LedsC bits 1, 2, 4

struct Node {
  int64_t on_ticks;  // closed periods on
  int64_t on_since;
  uint32_t starts;
  uint8_t radio;
  uint8_t leds;  // LedsC bit set of the LEDs on
  int64_t radio_since;
  int64_t radio_ticks[kRadioStates];
  int64_t led_since[kLeds];
  int64_t led_ticks[kLeds];
  uint32_t packets_sent;
  uint32_t packets_received;
  uint32_t crc_failures;
  uint32_t acks_received;
};

// Kept over the whole run: a node's restart adds to its figures.
extern NodeTable<Node> nodes;
// Tasks run, by the node current when each ran.
extern NodeTable<uint64_t> tasks;

inline Node& current() { return nodes[kes_running_node()]; }
inline void count_task() { tasks[kes_running_node()]++; }

// The current node's radio enters state `to` now.
void radio_to(Radio to);
// The current node's LEDs are now `on` (LedsC bits).
void leds_to(uint8_t on);
// The node is switched on or off now.
void node_started(int node);
void node_stopped(int node);

// Currents in mA and the supply in V, from which energy is estimated.
struct PowerTable {
  double supply_v;
  double mcu_ma;  // the MCU while the node is on
  double radio_ma[kRadioStates];
  double led_ma[kLeds];
};
// The defaults: see the manual's section on energy for their sources.
PowerTable default_power();
// Reads `name = value` lines over `table`; false with `error` set (the file,
// the line and what is wrong) if the file cannot be read or a line is bad.
bool read_power_table(const char* path, PowerTable& table, char* error, size_t error_size);

// The statistics file of -stats=: a temporary beside it is created at once,
// so that a path that cannot be written is refused before the run, and the
// file is written and renamed into place when the run ends.
bool open_output(const char* path, char* error, size_t error_size);
bool output_open();
// Writes the header and one row per node as of the current simulated time
// and renames the file into place; false with `error` set if that failed.
bool write_output(int num_nodes, const PowerTable& power, char* error, size_t error_size);
// Whether `name` is one of the columns written for every run.
bool is_column(const char* name);
// Removes the temporary, for a run ending without its statistics.
void discard_output();

}  // namespace node_stats
