// A binary min-heap in a growable array. The order of equal keys is part of
// the simulation's results, so the sift rules below are exact: up-heap stops
// at an equal parent; down-heap prefers the right child on equal keys and
// moves only past strictly smaller children.
#pragma once

#include <cstdint>

struct node_t {
  void* data;   // the event
  int64_t key;  // its time, copied at insertion
};

struct heap_t {
  int32_t size;          // entries in use
  node_t* data;          // entries 0..size-1 form the heap
  int32_t private_size;  // capacity in entries
};

inline constexpr int32_t STARTING_SIZE = 511;

void init_heap(heap_t* heap);
int heap_is_empty(const heap_t* heap);
// Smallest key, or -1 when empty.
int64_t heap_get_min_key(const heap_t* heap);
void heap_insert(heap_t* heap, void* data, int64_t key);
// Removes the minimum; stores its key in *key when key is given. Null when empty.
void* heap_pop_min_data(heap_t* heap, int64_t* key);
