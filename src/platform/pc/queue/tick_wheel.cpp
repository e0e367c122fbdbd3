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
  // Checked before the event is counted: with 511 pending, the 512th insert reports growth to
  // 1023.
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
    // arrivals_ breaks ties, since a priority queue alone gives no order to equal keys.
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
    // Blocks are linked by index, not pointer, because new_block may reallocate the pool.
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
  // Needs a set bit, as __builtin_ctzll(0) is undefined. With now_ at 1000 and slot 4 found after
  // wrapping, (4 - 1000) & 4095 is 3100, so the tick is 4100.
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
  // With no slot in use, jumping to the earliest far event puts at least that one in a slot.
  if (in_wheel_ == 0) advance(far_.top().key);
  const int64_t tick = next_tick();
  if (tick != now_) advance(tick);
  const int64_t index = tick & kMask;
  Slot& slot = slots_[index];
  // Taken after advance, which can grow blocks_ and so invalidate references into it.
  Block& head = blocks_[slot.head];
  event_t* fevent = head.events[slot.first++];
  if (slot.head == slot.tail && slot.first == slot.end) {
    free_block(slot.head);
    slot.head = slot.tail = -1;
    occupied_[index >> 6] &= ~(uint64_t{1} << (index & 63));
  } else {
    // The slot still holds events, so a used-up head block has a successor; its link is read
    // before free_block overwrites it.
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
  std::vector<int32_t> nodes;     // each member's node, read by the step
  void (*handle)(event_t*, KES_state_t*) = nullptr;  // its members' handler
  int kind = -1;  // its stepper, or -1 when its kind is not stepped
};

void wheel_store_t::group_entry(event_t*, KES_state_t*) {}

wheel_store_t::wheel_store_t() = default;

wheel_store_t::~wheel_store_t() {
  for (group_t* g : owned_) delete g;
}

void wheel_store_t::step_groups(void (*handle)(event_t*, KES_state_t*), queue_group_step_t step,
                                int64_t interval) {
  if (handle == nullptr || step == nullptr) return;
  for (int k = 0; k < stepper_count_; k++) {
    if (steppers_[k].handle == handle) {
      steppers_[k] = {handle, step, interval};
      return;
    }
  }
  if (stepper_count_ < kKinds) steppers_[stepper_count_++] = {handle, step, interval};
}

wheel_store_t::group_t* wheel_store_t::open_group_of(int64_t time,
                                                     void (*handle)(event_t*, KES_state_t*)) const {
  for (int i = 0; i < open_count_; i++)
    if (open_[i]->entry.time == time && open_[i]->handle == handle) return open_[i];
  return nullptr;
}

void wheel_store_t::insert_in_step(event_t* fevent, int64_t now) {
  if (!grouping_ || fevent->time <= now) {
    insert(fevent);
    return;
  }
  group_t* g = open_group_of(fevent->time, fevent->handle);
  if (g == nullptr) {
    if (open_count_ == kOpen) {  // more phases than expected
      insert(fevent);
      return;
    }
    g = new_group(fevent->time, fevent);
  }
  wheel_.hold();
  g->members.push_back(fevent);
  g->nodes.push_back(fevent->mote);
}

// An empty group for the tick and the kind of `first`, open and in the
// wheel; there must be room among the open groups.
wheel_store_t::group_t* wheel_store_t::new_group(int64_t time, const event_t* first) {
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
  g->entry.time = time;
  g->entry.mote = first->mote;
  g->handle = first->handle;
  g->kind = -1;
  for (int k = 0; k < stepper_count_; k++)
    if (steppers_[k].handle == first->handle && steppers_[k].step != nullptr) g->kind = k;
  open_[open_count_++] = g;
  wheel_.insert_group(&g->entry, time);
  return g;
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
  stepped_ = g->kind >= 0;
  return wheel_store_t::pop(key);
}

event_t* wheel_store_t::take_stepped(int64_t* key) {
  *key = taking_time_;
  group_t* g = taking_;
  const size_t count = g->members.size();
  size_t i = static_cast<size_t>(next_ - g->members.data());
  while (i < count) {
    const stepper_t& kind = steppers_[g->kind];
    const bool next_open = open_group_of(taking_time_ + kind.interval, g->handle) != nullptr;
    const auto stepped =
        static_cast<size_t>(kind.step(taking_time_, g->nodes.data() + i, g->members.data() + i,
                                      static_cast<int>(count - i), next_open));
    if (stepped == 0) {
      event_t* member = g->members[i];
      next_++;
      wheel_.release_held();
      if (next_ == end_) close_taken();
      return member;
    }
    // Handled now, between the handlers of the members before and after
    // them, as their own handlers would have been.
    rejoin(g, i, i + stepped, taking_time_ + kind.interval);
    next_ += stepped;
    i += stepped;
  }
  event_t* entry = &g->entry;
  entry->mote = g->nodes[count - 1];
  close_taken();
  return entry;
}

// Members [from, to) of the group being taken, all re-armed for one tick,
// join the group of that tick as one: the records' handler needs to see
// nothing of them, and the counts of held events stay as they are.
void wheel_store_t::rejoin(group_t* from_group, size_t from, size_t to, int64_t time) {
  group_t* g = open_group_of(time, from_group->handle);
  if (g == nullptr) {
    if (open_count_ == kOpen) {  // more phases than expected: one by one
      for (size_t i = from; i < to; i++) {
        wheel_.release_held();
        insert_in_step(from_group->members[i], taking_time_);
      }
      return;
    }
    g = new_group(time, from_group->members[from]);
  }
  g->members.insert(g->members.end(), from_group->members.begin() + static_cast<ptrdiff_t>(from),
                    from_group->members.begin() + static_cast<ptrdiff_t>(to));
  g->nodes.insert(g->nodes.end(), from_group->nodes.begin() + static_cast<ptrdiff_t>(from),
                  from_group->nodes.begin() + static_cast<ptrdiff_t>(to));
}

void wheel_store_t::close_taken() {
  taking_->members.clear();
  taking_->nodes.clear();
  stepped_ = false;
  spare_.push_back(taking_);
  taking_ = nullptr;
  next_ = end_ = nullptr;
}

int64_t wheel_store_t::min_key() const { return in_group() ? taking_time_ : wheel_.min_key(); }
