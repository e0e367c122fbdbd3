// Directed radio links and the block allocator they come from.
//
// All links live in one arena of address space reserved once and never
// moved, so a link can name its successor by a 32-bit index instead of a
// pointer and a link record takes 16 bytes instead of 32. Links are never
// freed; the arena only grows, 200 links at a time.
#pragma once

#include <cstdint>

struct link_t;

// The arena: slot 0 is never used, so index 0 stands for "no link".
extern link_t* link_arena;

// A reference to a link, used like a link_t*: it converts to one and is
// assigned from one.
class link_ref {
 public:
  link_ref() = default;
  link_ref(link_t* link) { *this = link; }  // NOLINT: stands in for a pointer
  inline operator link_t*() const;
  inline link_ref& operator=(link_t* link);

 private:
  uint32_t index_ = 0;
};

struct link_t {
  int16_t mote;         // receiving node
  char bit;             // what this link adds to its receiver's radio_active now
  link_ref next_link;   // next link of the same sender
  double data;          // bit error probability, 0.0 to 1.0
};
static_assert(sizeof(link_t) == 16);

link_ref::operator link_t*() const { return index_ != 0 ? link_arena + index_ : nullptr; }
link_ref& link_ref::operator=(link_t* link) {
  index_ = link != nullptr ? static_cast<uint32_t>(link - link_arena) : 0;
  return *this;
}

inline constexpr int NUM_NODES_ALLOC = 200;  // links obtained per block
// Links the arena can hold: 4 GiB of address space, far more than any
// connectivity graph of 1000 nodes needs.
inline constexpr int64_t MAX_LINKS = int64_t{1} << 28;

extern link_t* free_list;
extern int num_free_links;

int adjacency_list_init();
// A fresh link to mote with no successor; the caller fills in data. Null
// only once the arena is full.
link_t* allocate_link(int mote);
// Forgets every link ever allocated, for a process that builds graph after
// graph (tests, fuzzing): nothing may refer to an old link afterwards.
void adjacency_list_clear();
