// Radio connectivity models: which bits each node hears, one bit at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/pc/models/adjacency_list.h"
#include "platform/pc/sim_state.h"

struct rfm_model {
  void (*init)();
  void (*transmit)(int moteID, char bit);
  void (*stop_transmit)(int moteID);
  char (*hears)(int moteID);
  bool (*connected)(int moteID1, int moteID2);
  link_t* (*neighbors)(int moteID);
  // TRUE when, beyond the listed links, every other node below the node
  // count is a neighbour (the simple model's one cell, which keeps no link
  // records for it). Null means FALSE.
  bool (*one_cell)();
};

extern NodeTable<link_t*> radio_connectivity;  // each node's outgoing links
extern NodeTable<char> transmitting;           // bit each node last put on the air
extern NodeTable<int> radio_active;            // 1 bits reaching each node now
extern NodeTable<short> radio_heard;           // lossy: last 16 bits heard, newest in bit 0
extern NodeTable<bool> radio_idle_state;       // lossy: last 16 bits heard were all 0

extern double noise_prob;
inline constexpr short IDLE_STATE_MASK = static_cast<short>(0xFFFF);
extern const char* lossyFileName;
extern std::mutex radioConnectivityLock;  // guards the link lists

const rfm_model* create_simple_model();
const rfm_model* create_lossy_model(const char* file);

// Simple model: the number of nodes sending a 1 right now, which every node
// hears alike.
extern int simple_ones_on_air;
// Simple model: TRUE while no node sends a 1, so every node hears 0.
inline bool simple_channel_silent() { return simple_ones_on_air == 0; }
// Simple model: what the cell hears right now.
inline char simple_heard() { return simple_ones_on_air > 0 ? 1 : 0; }
// Simple model: moteID's bit on the air becomes `bit` (0 or 1), as
// stop_transmit and then transmit make it, for a 1 only while another node's
// 1 is on the air: the first 1 on a silent channel has its listener to call,
// which only transmit does.
inline void simple_replace_bit(int moteID, char bit) {
  simple_ones_on_air += bit - transmitting[moteID];
  transmitting[moteID] = bit;
}
// Simple model: `listener` is called whenever the first 1 bit goes on a
// silent channel, before any node can hear it (the listeners that sleep
// through silence wake then); null for none.
void simple_model_on_first_one(void (*listener)());

// Links every ordered pair of distinct nodes with probability 0.0 (the lossy
// model's fallback; the simple model's cell needs no link records).
void static_one_cell_init();

// Calls visit(j) for every receiver j of moteID's bits, in link-list order:
// the listed links from the head, then, in one cell, every other node from
// the highest down, the order in which an all-pairs list would hold them.
template <class Visit>
inline void rfm_for_each_neighbor(const rfm_model* model, int moteID, Visit&& visit) {
  for (link_t* link = model->neighbors(moteID); link != nullptr; link = link->next_link)
    visit(static_cast<int>(link->mote));
  if (model->one_cell == nullptr || !model->one_cell()) return;
  for (int j = kes_state.num_nodes - 1; j >= 0; j--)
    if (j != moteID) visit(j);
}
// Replaces every node's links by those of a lossy file's text.
void lossy_build_graph(const char* text, size_t length);

// Sets, or adds, the error probability of the link moteID1 -> moteID2.
void set_link_prob_value(uint16_t moteID1, uint16_t moteID2, double prob);
