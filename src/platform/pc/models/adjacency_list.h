// Directed radio links and the block allocator they come from.
#pragma once

struct link_t {
  int mote;           // receiving node
  double data;        // bit error probability, 0.0 to 1.0
  char bit;           // what this link adds to its receiver's radio_active now
  link_t* next_link;  // next link of the same sender
};

inline constexpr int NUM_NODES_ALLOC = 200;  // links obtained per block

extern link_t* free_list;
extern int num_free_links;

int adjacency_list_init();
// A fresh link to mote with no successor; the caller fills in data.
link_t* allocate_link(int mote);
