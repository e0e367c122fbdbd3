#include "platform/pc/queue/heap_array.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "types/dbg.h"

// The entries start 16 bytes into a 64-byte aligned block, which puts the
// two children of every entry (2i+1, 2i+2) in one cache line, and the four
// grandchildren (4i+3 to 4i+6) in exactly one line as well: a sift-down
// step touches one line, and the line of the step after can be fetched
// while this one compares.

static constexpr size_t kLine = 64;

static void allocate_entries(heap_t* heap, int32_t capacity) {
  static_assert(sizeof(node_t) == 16);
  size_t bytes = sizeof(node_t) * (static_cast<size_t>(capacity) + 1);
  bytes = (bytes + kLine - 1) / kLine * kLine;
  heap->block = aligned_alloc(kLine, bytes);
  if (heap->block == nullptr) {
    fputs("SIM: Out of memory.\n", stderr);
    abort();
  }
  heap->data = static_cast<node_t*>(heap->block) + 1;
  heap->private_size = capacity;
}

void expand_heap(heap_t* heap) {
  const int32_t new_size = heap->private_size * 2 + 1;
  dbg(DBG_SIM, "Resized heap from %i to %i.\n", heap->private_size, new_size);
  void* old_block = heap->block;
  node_t* old_data = heap->data;
  allocate_entries(heap, new_size);
  memcpy(heap->data, old_data, sizeof(node_t) * heap->size);
  free(old_block);
}

void init_heap(heap_t* heap) {
  heap->size = 0;
  allocate_entries(heap, STARTING_SIZE);
}

void free_heap(heap_t* heap) {
  free(heap->block);
  heap->block = nullptr;
  heap->data = nullptr;
  heap->size = 0;
  heap->private_size = 0;
}

int heap_is_empty(const heap_t* heap) { return heap->size == 0; }

int64_t heap_get_min_key(const heap_t* heap) { return heap->size == 0 ? -1 : heap->data[0].key; }

