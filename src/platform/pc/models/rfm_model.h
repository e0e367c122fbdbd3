// Radio connectivity models: which bits each node hears, one bit at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "platform/pc/models/adjacency_list.h"
#include "platform/pc/lirra.h"

struct rfm_model {
  void (*init)();
  void (*transmit)(int moteID, char bit);
  void (*stop_transmit)(int moteID);
  char (*hears)(int moteID);
  bool (*connected)(int moteID1, int moteID2);
  link_t* (*neighbors)(int moteID);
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

// Links every ordered pair of distinct nodes with probability 0.0.
void static_one_cell_init();
// Reads one "sender:receiver probability" entry; 1 when an entry was read.
// Node numbers above KESNODES read as KESNODES.
int read_lossy_entry(FILE* file, int* mote_one, int* mote_two, double* loss);
// Replaces every node's links by those of a lossy file's text.
void lossy_build_graph(const char* text, size_t length);

// Sets, or adds, the error probability of the link moteID1 -> moteID2.
void set_link_prob_value(uint16_t moteID1, uint16_t moteID2, double prob);
