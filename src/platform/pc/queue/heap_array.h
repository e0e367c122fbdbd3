// A binary min-heap in a growable array. The order of equal keys is part of
// the simulation's results, so the sift rules below are exact: up-heap stops
// at an equal parent; down-heap prefers the right child on equal keys and
// moves only past strictly smaller children.
#pragma once

#include <cstddef>
#include <cstdint>

// An entry is an event (its data) and the event's time copied at insertion
// (its key). Keys and data are kept in two arrays of their own: a
// sift-down compares keys only, so with 8-byte keys apart from the data
// the part of the heap that it reads is half as large and stays in the
// first-level cache at the sizes a 1000-node run has.
struct heap_t {
  int32_t size;          // entries in use
  int64_t* keys;         // keys[0..size-1] form the heap
  void** datas;          // datas[i] is the data of the entry keyed keys[i]
  int32_t private_size;  // capacity in entries
  void* block;           // the allocation both arrays lie in (see heap_array.cpp)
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
  int64_t* k = heap->keys;
  void** d = heap->datas;
  const int64_t key = k[index];
  void* const data = d[index];
  while (index > 0) {
    int32_t parent = (index - 1) / 2;
    if (k[parent] <= key) break;
    k[index] = k[parent];
    d[index] = d[parent];
    index = parent;
  }
  k[index] = key;
  d[index] = data;
}

// Works in byte offsets into the keys rather than indices: the children of
// the key at offset o are at 2o + 8 and 2o + 16, so each step is a shift, an
// add and a load, with no index-to-address conversion on the chain of steps,
// which is what a sift-down waits on. The data move along at the same
// offsets, off that chain.
inline void sift_down(int64_t* keys, void** datas, int32_t size, int32_t index) {
  static_assert(sizeof(int64_t) == 8 && sizeof(void*) == 8);
  char* const kbase = reinterpret_cast<char*>(keys);
  char* const dbase = reinterpret_cast<char*>(datas);
  const size_t end = static_cast<size_t>(size) * 8;
  const int64_t moving_key = keys[index];
  void* const moving_data = datas[index];
  auto key = [kbase](size_t off) -> int64_t& { return *reinterpret_cast<int64_t*>(kbase + off); };
  auto data = [dbase](size_t off) -> void*& { return *reinterpret_cast<void**>(dbase + off); };
  size_t off = static_cast<size_t>(index) * 8;
  for (;;) {
    const size_t l = 2 * off + 8;
    const size_t r = l + 8;
    if (r < end) {
      // The smaller child, the right one on equal keys; chosen without a
      // branch, since which side wins is unpredictable.
      const int64_t lkey = key(l);
      const int64_t rkey = key(r);
      const bool left = lkey < rkey;
      const size_t m = left ? l : r;
      const int64_t mkey = left ? lkey : rkey;
      if (!(mkey < moving_key)) break;
      key(off) = mkey;
      data(off) = data(m);
      off = m;
    } else {
      if (l < end && key(l) < moving_key) {
        key(off) = key(l);
        data(off) = data(l);
        off = l;
      }
      break;
    }
  }
  key(off) = moving_key;
  data(off) = moving_data;
}

inline void down_heap(heap_t* heap, int32_t index) {
  sift_down(heap->keys, heap->datas, heap->size, index);
}

}  // namespace heap_detail

inline void heap_insert(heap_t* heap, void* data, int64_t key) {
  if (heap->size == heap->private_size) expand_heap(heap);
  heap->keys[heap->size] = key;
  heap->datas[heap->size] = data;
  heap_detail::up_heap(heap, heap->size);
  heap->size++;
}

// Removes the minimum; stores its key in *key when key is given. Null when empty.
inline void* heap_pop_min_data(heap_t* heap, int64_t* key) {
  if (heap->size == 0) return nullptr;
  void* result = heap->datas[0];
  if (key != nullptr) *key = heap->keys[0];
  heap->size--;
  if (heap->size > 0) {
    heap->keys[0] = heap->keys[heap->size];
    heap->datas[0] = heap->datas[heap->size];
    heap_detail::down_heap(heap, 0);
  }
  return result;
}
