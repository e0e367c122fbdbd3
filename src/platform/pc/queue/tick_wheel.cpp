#include "platform/pc/queue/tick_wheel.h"

#include "platform/pc/queue/heap_array.h"
#include "types/dbg.h"

tick_wheel_t::tick_wheel_t() : slots_(kWheelTicks) { cells_.reserve(4096); }

// The line the exact queue's heap prints when it grows, at the same counts
// of pending events, so that a run prints the same kinds of line in both
// modes.
[[gnu::noinline]] void tick_wheel_t::note_growth() {
  const int32_t grown = capacity_ * 2 + 1;
  dbg(DBG_SIM, "Resized heap from %i to %i.\n", capacity_, grown);
  capacity_ = grown;
}

void tick_wheel_t::insert(event_t* fevent, int64_t key) {
  if (size_ == capacity_) [[unlikely]]
    note_growth();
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
  int32_t cell = free_cell_;
  if (cell >= 0) {
    free_cell_ = cells_[cell].next;
  } else {
    cell = static_cast<int32_t>(cells_.size());
    cells_.push_back({});
  }
  cells_[cell] = {fevent, -1};
  const int64_t index = key & kMask;
  Slot& slot = slots_[index];
  if (slot.tail >= 0)
    cells_[slot.tail].next = cell;
  else
    slot.head = cell;
  slot.tail = cell;
  occupied_[index >> 6] |= uint64_t{1} << (index & 63);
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
  const int32_t cell = slot.head;
  event_t* fevent = cells_[cell].event;
  slot.head = cells_[cell].next;
  if (slot.head < 0) {
    slot.tail = -1;
    occupied_[index >> 6] &= ~(uint64_t{1} << (index & 63));
  } else {
    __builtin_prefetch(cells_[slot.head].event);  // most likely the next one taken
  }
  cells_[cell].next = free_cell_;
  free_cell_ = cell;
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
