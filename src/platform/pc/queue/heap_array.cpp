#include "platform/pc/queue/heap_array.h"

#include <cstdlib>
#include <cstring>

#include "types/dbg.h"

// The sifts move a hole instead of swapping pairs: the same comparisons, the
// same final places, half the stores.

static void expand_heap(heap_t* heap) {
  int32_t new_size = heap->private_size * 2 + 1;
  auto* new_data = static_cast<node_t*>(malloc(sizeof(node_t) * new_size));
  dbg(DBG_SIM, "Resized heap from %i to %i.\n", heap->private_size, new_size);
  memcpy(new_data, heap->data, sizeof(node_t) * heap->size);
  free(heap->data);
  heap->data = new_data;
  heap->private_size = new_size;
}

static void up_heap(heap_t* heap, int32_t index) {
  node_t* d = heap->data;
  node_t moving = d[index];
  while (index > 0) {
    int32_t parent = (index - 1) / 2;
    if (d[parent].key <= moving.key) break;
    d[index] = d[parent];
    index = parent;
  }
  d[index] = moving;
}

static void down_heap(heap_t* heap, int32_t index) {
  node_t* d = heap->data;
  const int32_t size = heap->size;
  const node_t moving = d[index];
  for (;;) {
    const int32_t l = 2 * index + 1;
    const int32_t r = l + 1;
    if (r < size) {
      // The smaller child, the right one on equal keys; chosen without a
      // branch, since which side wins is unpredictable.
      const int64_t lkey = d[l].key;
      const int64_t rkey = d[r].key;
      const bool right = !(lkey < rkey);
      const int32_t m = l + static_cast<int32_t>(right);
      const int64_t mkey = right ? rkey : lkey;
      if (!(mkey < moving.key)) break;
      d[index] = d[m];
      index = m;
    } else {
      if (l < size && d[l].key < moving.key) {
        d[index] = d[l];
        index = l;
      }
      break;
    }
  }
  d[index] = moving;
}

void init_heap(heap_t* heap) {
  heap->size = 0;
  heap->private_size = STARTING_SIZE;
  heap->data = static_cast<node_t*>(malloc(sizeof(node_t) * STARTING_SIZE));
}

int heap_is_empty(const heap_t* heap) { return heap->size == 0; }

int64_t heap_get_min_key(const heap_t* heap) { return heap->size == 0 ? -1 : heap->data[0].key; }

void heap_insert(heap_t* heap, void* data, int64_t key) {
  if (heap->size == heap->private_size) expand_heap(heap);
  heap->data[heap->size] = node_t{data, key};
  up_heap(heap, heap->size);
  heap->size++;
}

void* heap_pop_min_data(heap_t* heap, int64_t* key) {
  if (heap->size == 0) return nullptr;
  void* result = heap->data[0].data;
  if (key != nullptr) *key = heap->data[0].key;
  heap->size--;
  if (heap->size > 0) {
    heap->data[0] = heap->data[heap->size];
    down_heap(heap, 0);
  }
  return result;
}
