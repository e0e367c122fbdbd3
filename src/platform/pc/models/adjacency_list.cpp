#include "platform/pc/models/adjacency_list.h"

#include <sys/mman.h>

#include "types/dbg.h"

link_t* link_arena = nullptr;
link_t* free_list = nullptr;
int num_free_links = 0;

namespace {

// Slots of the arena handed out so far, slot 0 included, and how many of
// them have memory behind them. Address space is reserved without memory;
// memory is committed a chunk at a time as blocks are taken.
int64_t used_slots = 1;
int64_t committed_slots = 0;
constexpr int64_t kCommitChunk = 65536;  // links: 1 MiB

bool reserve_arena() {
  if (link_arena != nullptr) return true;
  void* p = mmap(nullptr, MAX_LINKS * sizeof(link_t), PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  link_arena = static_cast<link_t*>(p);
  return true;
}

bool commit_through(int64_t slots) {
  if (slots <= committed_slots) return true;
  int64_t upto = (slots + kCommitChunk - 1) / kCommitChunk * kCommitChunk;
  if (upto > MAX_LINKS) upto = MAX_LINKS;
  if (mprotect(link_arena + committed_slots, (upto - committed_slots) * sizeof(link_t),
               PROT_READ | PROT_WRITE) != 0)
    return false;
  committed_slots = upto;
  return true;
}

// One block of links chained in address order, its last link pointing at
// tail; null when the arena is full.
link_t* allocate_block(link_t* tail) {
  if (!reserve_arena() || used_slots + NUM_NODES_ALLOC > MAX_LINKS ||
      !commit_through(used_slots + NUM_NODES_ALLOC)) {
    static bool reported = false;
    if (!reported)
      dbg_clear(DBG_SIM | DBG_ERROR, "SIM: No room for more radio links; further links are ignored.\n");
    reported = true;
    return nullptr;
  }
  link_t* block = link_arena + used_slots;
  used_slots += NUM_NODES_ALLOC;
  for (int i = 0; i < NUM_NODES_ALLOC - 1; i++) block[i].next_link = &block[i + 1];
  block[NUM_NODES_ALLOC - 1].next_link = tail;
  return block;
}

}  // namespace

int adjacency_list_init() {
  free_list = allocate_block(nullptr);
  num_free_links = free_list != nullptr ? NUM_NODES_ALLOC : 0;
  return 1;
}

link_t* allocate_link(int mote) {
  if (num_free_links == 0) {
    link_t* block = allocate_block(free_list);
    if (block == nullptr) return nullptr;
    free_list = block;
    num_free_links += NUM_NODES_ALLOC;
  }
  link_t* link = free_list;
  free_list = free_list->next_link;
  link->mote = static_cast<int16_t>(mote);
  link->bit = 0;
  link->next_link = nullptr;
  num_free_links--;
  return link;
}

void adjacency_list_clear() {
  used_slots = 1;
  free_list = nullptr;
  num_free_links = 0;
}
