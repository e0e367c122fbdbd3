// A binary min-heap in a growable array. The order of equal keys is part of
// the simulation's results, so the sift rules below are exact: up-heap stops
// at an equal parent; down-heap prefers the right child on equal keys and
// moves only past strictly smaller children.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/queue/event_store.h"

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

// Sift-down in two phases, with the same result as the plain rule (move the
// hole to the smaller child, the right one on equal keys, while that child
// is strictly smaller than the moving entry):
//
// 1. The hole goes all the way down the path of smaller children to a leaf,
//    each child moving up one level. Choosing the smaller child does not
//    depend on the moving entry, so this phase has no exit test on its chain
//    of loads, and it takes two levels a step: an entry's four grandchildren
//    share one cache line, so they load together with its two children.
// 2. The moving entry climbs back up the path past every entry whose key is
//    not smaller than its own, which moves those entries back down. Along the
//    path keys never decrease, so what stays moved up is exactly the run of
//    entries strictly smaller than the moving one: the plain rule's result.
//    The moving entry was the heap's last, usually among its latest, so it
//    seldom climbs more than a level or two.
//
// Works in byte offsets rather than indices: the first child of the entry at
// offset o is at 2o + 16 and its sibling 16 further, the first grandchild at
// 4o + 48 and the three after, so each step is shifts, adds and loads, with
// no index-to-address conversion on the chain of steps.
inline void sift_down(node_t* d, int32_t size, int32_t index) {
  constexpr size_t S = sizeof(node_t);
  static_assert(S == 16);
  char* const base = reinterpret_cast<char*>(d);
  const size_t end = static_cast<size_t>(size) * S;
  const node_t moving = d[index];
  auto at = [base](size_t off) -> node_t& { return *reinterpret_cast<node_t*>(base + off); };
  auto key = [base](size_t off) -> int64_t {
    return reinterpret_cast<const node_t*>(base + off)->key;
  };
  const size_t top = static_cast<size_t>(index) * S;
  size_t off = top;
  // Phase 1, two levels a step while all four grandchildren exist.
  for (;;) {
    const size_t g = 4 * off + 3 * S;
    if (g + 3 * S >= end) break;
    const size_t l = 2 * off + S;
    const int64_t lkey = key(l), rkey = key(l + S);
    const int64_t g0 = key(g), g1 = key(g + S), g2 = key(g + 2 * S), g3 = key(g + 3 * S);
    // 1 for the right side on equal keys; used as a number, and the keys
    // chosen without a branch, since which side wins is unpredictable.
    const size_t right = lkey >= rkey;
    const int64_t ga = right ? g2 : g0;
    const int64_t gb = right ? g3 : g1;
    const size_t m = l + right * S;
    const size_t gm = g + right * 2 * S + static_cast<size_t>(ga >= gb) * S;
    at(off) = at(m);
    at(m) = at(gm);
    off = gm;
  }
  // Then a level a step down to the leaf.
  for (;;) {
    const size_t l = 2 * off + S;
    if (l >= end) break;
    const size_t r = l + S;
    const size_t m = (r < end && !(key(l) < key(r))) ? r : l;
    at(off) = at(m);
    off = m;
  }
  // Phase 2: back up past the entries not smaller than the moving one.
  while (off > top) {
    const size_t parent = ((off - S) / 2) & ~(S - 1);
    if (key(parent) < moving.key) break;
    at(off) = at(parent);
    off = parent;
  }
  at(off) = moving;
}

inline void down_heap(heap_t* heap, int32_t index) { sift_down(heap->data, heap->size, index); }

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

// The exact store: a heap keyed by time, with the heap's order of equal
// times.
class heap_store_t final : public event_store_t {
 public:
  ~heap_store_t() override { free_heap(&heap_); }
  // Empties the store, with entries allocated afresh.
  void reset() {
    free_heap(&heap_);
    init_heap(&heap_);
  }
  const heap_t& heap() const { return heap_; }
  void insert(event_t* fevent) override { heap_insert(&heap_, fevent, fevent->time); }
  void insert_in_step(event_t* fevent, int64_t) override { insert(fevent); }
  event_t* pop(int64_t* key) override {
    event_t* fevent = static_cast<event_t*>(heap_pop_min_data(&heap_, key));
    // The next event is most likely the new minimum: start fetching it now.
    if (heap_.size > 0) __builtin_prefetch(heap_.data[0].data);
    return fevent;
  }
  int64_t min_key() const override { return heap_get_min_key(&heap_); }
  int32_t size() const override { return heap_.size; }
  bool in_group() const override { return false; }

 private:
  heap_t heap_{};
};
