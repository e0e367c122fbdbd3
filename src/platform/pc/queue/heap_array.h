// A binary min-heap in a growable array. The order of equal keys is part of
// the simulation's results, so the sift rules below are exact: up-heap stops
// at an equal parent; down-heap prefers the right child on equal keys and
// moves only past strictly smaller children.
#pragma once

#include <cstddef>
#include <cstdint>

struct node_t {
  void* data;   // the event
  int64_t key;  // its time, copied at insertion
};

struct heap_t {
  int32_t size;          // entries in use
  node_t* data;          // entries 0..size-1 form the heap
  int32_t private_size;  // capacity in entries
  void* block;           // the allocation data lies in (see heap_array.cpp)
};

inline constexpr int32_t STARTING_SIZE = 511;

void init_heap(heap_t* heap);
// Releases the entries' memory; the heap must be initialised again to be used.
void free_heap(heap_t* heap);
int heap_is_empty(const heap_t* heap);
// Smallest key, or -1 when empty.
int64_t heap_get_min_key(const heap_t* heap);
// Grows the entries to 2 x capacity + 1 (heap_insert does so when full).
void expand_heap(heap_t* heap);

// Insertion and removal of the minimum, below, are inline: every event goes
// through both.
//
// The sifts move a hole instead of swapping pairs: the same comparisons, the
// same final places, half the stores.

namespace heap_detail {

inline void up_heap(heap_t* heap, int32_t index) {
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

// A heap this large no longer fits the first-level cache; below it, fetching
// ahead only costs instructions.
inline constexpr int32_t kFetchAheadFrom = 4096;

// Works in byte offsets rather than indices: the child of the entry at
// offset o is at 2o + 16 and its sibling 16 further, so each step is a shift,
// an add and a load, with no index-to-address conversion on the chain of
// steps, which is what a sift-down waits on.
template <bool fetch_ahead>
void sift_down(node_t* d, int32_t size, int32_t index) {
  static_assert(sizeof(node_t) == 16);
  char* const base = reinterpret_cast<char*>(d);
  const size_t end = static_cast<size_t>(size) * sizeof(node_t);
  const node_t moving = d[index];
  auto at = [base](size_t off) -> node_t& { return *reinterpret_cast<node_t*>(base + off); };
  size_t off = static_cast<size_t>(index) * sizeof(node_t);
  for (;;) {
    const size_t l = 2 * off + sizeof(node_t);
    const size_t r = l + sizeof(node_t);
    if constexpr (fetch_ahead) {
      // Two levels below the children lie eight entries in two lines, which
      // hold the next steps' children whichever way the hole goes: fetch
      // them while this step compares.
      const size_t below = 4 * l + 3 * sizeof(node_t);
      if (below < end) {
        __builtin_prefetch(base + below);
        __builtin_prefetch(base + below + 64);
      }
    }
    if (r < end) {
      // The smaller child, the right one on equal keys; chosen without a
      // branch, since which side wins is unpredictable.
      const int64_t lkey = at(l).key;
      const int64_t rkey = at(r).key;
      const bool left = lkey < rkey;
      const size_t m = left ? l : r;
      const int64_t mkey = left ? lkey : rkey;
      if (!(mkey < moving.key)) break;
      at(off) = at(m);
      off = m;
    } else {
      if (l < end && at(l).key < moving.key) {
        at(off) = at(l);
        off = l;
      }
      break;
    }
  }
  at(off) = moving;
}

inline void down_heap(heap_t* heap, int32_t index) {
  if (heap->size >= kFetchAheadFrom)
    sift_down<true>(heap->data, heap->size, index);
  else
    sift_down<false>(heap->data, heap->size, index);
}

}  // namespace heap_detail

inline void heap_insert(heap_t* heap, void* data, int64_t key) {
  if (heap->size == heap->private_size) expand_heap(heap);
  heap->data[heap->size] = node_t{data, key};
  heap_detail::up_heap(heap, heap->size);
  heap->size++;
}

// Removes the minimum; stores its key in *key when key is given. Null when empty.
inline void* heap_pop_min_data(heap_t* heap, int64_t* key) {
  if (heap->size == 0) return nullptr;
  void* result = heap->data[0].data;
  if (key != nullptr) *key = heap->data[0].key;
  heap->size--;
  if (heap->size > 0) {
    heap->data[0] = heap->data[heap->size];
    heap_detail::down_heap(heap, 0);
  }
  return result;
}
