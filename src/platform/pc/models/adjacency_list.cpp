#include "platform/pc/models/adjacency_list.h"

#include <cstdlib>

link_t* free_list = nullptr;
int num_free_links = 0;

// One block of links chained in address order, its last link pointing at tail.
static link_t* allocate_block(link_t* tail) {
  auto* block = static_cast<link_t*>(malloc(sizeof(link_t) * NUM_NODES_ALLOC));
  for (int i = 0; i < NUM_NODES_ALLOC - 1; i++) block[i].next_link = &block[i + 1];
  block[NUM_NODES_ALLOC - 1].next_link = tail;
  return block;
}

int adjacency_list_init() {
  free_list = allocate_block(nullptr);
  num_free_links = NUM_NODES_ALLOC;
  return 1;
}

link_t* allocate_link(int mote) {
  if (num_free_links == 0) {
    free_list = allocate_block(free_list);
    num_free_links += NUM_NODES_ALLOC;
  }
  link_t* link = free_list;
  free_list = free_list->next_link;
  link->mote = mote;
  link->bit = 0;
  link->next_link = nullptr;
  num_free_links--;
  return link;
}
