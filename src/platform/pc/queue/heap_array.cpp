#include "platform/pc/queue/heap_array.h"

#include <cstdlib>
#include <cstring>

#include "types/dbg.h"

// The keys start 8 bytes into a 64-byte aligned block, which puts the two
// children of every entry (2i+1, 2i+2) in one cache line: a sift-down step
// touches one line of keys. The data follow the keys, in a part of the block
// of their own.

static constexpr size_t kLine = 64;

static size_t round_to_line(size_t bytes) { return (bytes + kLine - 1) / kLine * kLine; }

static void allocate_entries(heap_t* heap, int32_t capacity) {
  const size_t key_bytes = round_to_line(sizeof(int64_t) * (static_cast<size_t>(capacity) + 1));
  const size_t data_bytes = round_to_line(sizeof(void*) * static_cast<size_t>(capacity));
  heap->block = aligned_alloc(kLine, key_bytes + data_bytes);
  heap->keys = static_cast<int64_t*>(heap->block) + 1;
  heap->datas = reinterpret_cast<void**>(static_cast<char*>(heap->block) + key_bytes);
  heap->private_size = capacity;
}

void expand_heap(heap_t* heap) {
  const int32_t new_size = heap->private_size * 2 + 1;
  dbg(DBG_SIM, "Resized heap from %i to %i.\n", heap->private_size, new_size);
  void* old_block = heap->block;
  const int64_t* old_keys = heap->keys;
  void* const* old_datas = heap->datas;
  allocate_entries(heap, new_size);
  memcpy(heap->keys, old_keys, sizeof(int64_t) * heap->size);
  memcpy(heap->datas, old_datas, sizeof(void*) * heap->size);
  free(old_block);
}

void init_heap(heap_t* heap) {
  heap->size = 0;
  allocate_entries(heap, STARTING_SIZE);
}

void free_heap(heap_t* heap) {
  free(heap->block);
  heap->block = nullptr;
  heap->keys = nullptr;
  heap->datas = nullptr;
  heap->size = 0;
  heap->private_size = 0;
}

int heap_is_empty(const heap_t* heap) { return heap->size == 0; }

int64_t heap_get_min_key(const heap_t* heap) { return heap->size == 0 ? -1 : heap->keys[0]; }

