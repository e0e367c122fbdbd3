// The simulation state shared by the whole simulator, and its time texts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/per_node.h"
#include "platform/pc/queue/event_queue.h"
#include "system/kes.h"
#include "types/KES_Msg.h"

struct rfm_model;
struct adc_model;
struct spatial_model;

struct KES_node_state {
  int64_t time;         // boot time as drawn; then the time of the last start or stop
  int32_t pot_setting;  // 73 once the node has started
};
using KES_node_state_t = KES_node_state;

struct KES_state {
  int64_t kes_time;       // current simulated time in ticks
  int32_t radio_kb_rate;  // nominal radio rate, only reported
  int16_t num_nodes;      // simulated nodes
  int16_t current_node;   // node whose code is running
  NodeTable<KES_node_state_t> node_state;
  event_queue_t queue;
  rfm_model* rfm;
  adc_model* adc;
  spatial_model* space;
  NodeTable<bool> moteOn;  // true while the node runs
};
using KES_state_t = KES_state;

extern KES_state_t kes_state;

inline constexpr int64_t TICKS_PER_SECOND = 4000000;

// Initialises the spatial, radio and ADC models, in that order.
void kes_state_model_init();

// Writes a simulated time as hours:minutes:seconds.hundred-millionths and
// returns what snprintf returns.
int printOtherTime(char* buf, size_t len, int64_t ftime);
// The current simulated time, as printOtherTime writes it.
int printTime(char* buf, size_t len);
