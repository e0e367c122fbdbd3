#include "platform/pc/queue/tick_wheel.h"

#include "platform/pc/queue/heap_array.h"
#include "types/dbg.h"

tick_wheel_t::tick_wheel_t() : slots_(kWheelTicks) { blocks_.reserve(1024); }

int32_t tick_wheel_t::new_block() {
  if (free_block_ >= 0) {
    const int32_t block = free_block_;
    free_block_ = blocks_[block].next;
    blocks_[block].next = -1;
    return block;
  }
  blocks_.push_back({});
  blocks_.back().next = -1;
  return static_cast<int32_t>(blocks_.size() - 1);
}

void tick_wheel_t::free_block(int32_t block) {
  blocks_[block].next = free_block_;
  free_block_ = block;
}

// The line the exact queue's heap prints when it grows, at the same counts
// of pending events, so that a run prints the same kinds of line in both
// modes.
[[gnu::noinline]] void tick_wheel_t::note_growth() {
  const int32_t grown = capacity_ * 2 + 1;
  dbg(DBG_SIM, "Resized heap from %i to %i.\n", capacity_, grown);
  capacity_ = grown;
}

void tick_wheel_t::insert(event_t* fevent, int64_t key) {
  if (size_ - groups_ == capacity_) [[unlikely]]
    note_growth();
  place(fevent, key);
}

void tick_wheel_t::insert_group(event_t* entry, int64_t key) {
  groups_++;
  place(entry, key);
}

inline void tick_wheel_t::place(event_t* fevent, int64_t key) {
  size_++;
  if (key < now_) [[unlikely]] {
    late_.push({key, arrivals_++, fevent});
  } else if (key - now_ >= kWheelTicks) {
    far_.push({key, arrivals_++, fevent});
  } else {
    put_in_slot(fevent, key);
  }
}

void tick_wheel_t::put_in_slot(event_t* fevent, int64_t key) {
  const int64_t index = key & kMask;
  Slot& slot = slots_[index];
  if (slot.head < 0) {
    slot.head = slot.tail = new_block();
    slot.first = slot.end = 0;
    occupied_[index >> 6] |= uint64_t{1} << (index & 63);
  } else if (slot.end == kPerBlock) {
    const int32_t block = new_block();
    blocks_[slot.tail].next = block;
    slot.tail = block;
    slot.end = 0;
  }
  blocks_[slot.tail].events[slot.end++] = fevent;
  in_wheel_++;
}

int64_t tick_wheel_t::next_tick() const {
  const int64_t start = now_ & kMask;
  int word = static_cast<int>(start >> 6);
  uint64_t bits = occupied_[word] & (~uint64_t{0} << (start & 63));
  // At most once round the wheel and back into the first word's low bits.
  for (int i = 0; bits == 0 && i < kWords; i++) {
    word = (word + 1) % kWords;
    bits = occupied_[word];
  }
  const int64_t index = int64_t{word} * 64 + __builtin_ctzll(bits);
  return now_ + ((index - start) & kMask);
}

void tick_wheel_t::advance(int64_t tick) {
  now_ = tick;
  while (!far_.empty() && far_.top().key - now_ < kWheelTicks) {
    put_in_slot(far_.top().event, far_.top().key);
    far_.pop();
  }
}

event_t* tick_wheel_t::pop(int64_t* key) {
  if (!late_.empty()) [[unlikely]] {
    const Timed first = late_.top();
    late_.pop();
    size_--;
    *key = first.key;
    return first.event;
  }
  if (size_ == 0) return nullptr;
  if (in_wheel_ == 0) advance(far_.top().key);
  const int64_t tick = next_tick();
  if (tick != now_) advance(tick);
  const int64_t index = tick & kMask;
  Slot& slot = slots_[index];
  Block& head = blocks_[slot.head];
  event_t* fevent = head.events[slot.first++];
  if (slot.head == slot.tail && slot.first == slot.end) {
    free_block(slot.head);
    slot.head = slot.tail = -1;
    occupied_[index >> 6] &= ~(uint64_t{1} << (index & 63));
  } else {
    if (slot.first == kPerBlock) {
      const int32_t next = head.next;
      free_block(slot.head);
      slot.head = next;
      slot.first = 0;
    }
    __builtin_prefetch(blocks_[slot.head].events[slot.first]);  // most likely the next one taken
  }
  in_wheel_--;
  size_--;
  *key = tick;
  return fevent;
}

int64_t tick_wheel_t::min_key() const {
  if (!late_.empty()) return late_.top().key;
  if (in_wheel_ > 0) return next_tick();
  if (!far_.empty()) return far_.top().key;
  return -1;
}

struct wheel_store_t::group_t {
  event_t entry{};                // the group's place in the wheel
  std::vector<event_t*> members;  // in the order they joined; keeps its capacity
};

void wheel_store_t::group_entry(event_t*, KES_state_t*) {}

wheel_store_t::wheel_store_t() = default;

wheel_store_t::~wheel_store_t() {
  for (group_t* g : owned_) delete g;
}

void wheel_store_t::insert_in_step(event_t* fevent, int64_t now) {
  if (!grouping_ || fevent->time <= now) {
    insert(fevent);
    return;
  }
  for (int i = 0; i < open_count_; i++) {
    group_t* g = open_[i];
    if (g->entry.time == fevent->time) {
      wheel_.hold();
      g->members.push_back(fevent);
      return;
    }
  }
  if (open_count_ == kOpen) {  // more phases than expected
    insert(fevent);
    return;
  }
  group_t* g;
  if (spare_.empty()) {
    g = new group_t();
    owned_.push_back(g);
    g->entry.data = g;
    g->entry.force = 1;
    g->entry.handle = group_entry;
  } else {
    g = spare_.back();
    spare_.pop_back();
  }
  g->entry.time = fevent->time;
  g->entry.mote = fevent->mote;
  open_[open_count_++] = g;
  wheel_.insert_group(&g->entry, fevent->time);
  wheel_.hold();
  g->members.push_back(fevent);
}

// A group's entry came due: it takes no more members (those that re-arm join
// a later group), and its members come out from here on.
event_t* wheel_store_t::open_group(event_t* entry, int64_t* key) {
  group_t* g = static_cast<group_t*>(entry->data);
  for (int i = 0; i < open_count_; i++) {
    if (open_[i] == g) {
      open_[i] = open_[--open_count_];
      break;
    }
  }
  wheel_.group_taken();
  taking_ = g;
  taking_time_ = g->entry.time;
  next_ = g->members.data();
  end_ = next_ + g->members.size();
  return wheel_store_t::pop(key);
}

void wheel_store_t::close_taken() {
  taking_->members.clear();
  spare_.push_back(taking_);
  taking_ = nullptr;
  next_ = end_ = nullptr;
}

int64_t wheel_store_t::min_key() const { return in_group() ? taking_time_ : wheel_.min_key(); }
