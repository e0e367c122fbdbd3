// The store of the -fast mode: events of one tick leave in the order they
// came in (first in, first out), earlier ticks first.
//
// Nearly every event lies a few hundred ticks ahead of the present (bits
// every 100 ticks, channel samples every 200, captures 419 ahead), and many
// share a tick, so the store is a wheel of kWheelTicks slots, one per tick
// of the window [now, now + kWheelTicks), each a FIFO of blocks of 15 events
// (a 128-byte block from one pool that only grows, so that a warm wheel
// allocates nothing, and the events of one tick are read in sequence), with
// a bitmap of the slots in use. Two ordered stores keyed by (time, arrival) take what falls
// outside the window: `far` the events beyond it, moved into their slots as
// the window reaches them and before any later arrival for the same tick
// can come in; `late` the events before `now` (a front end's command that
// arrives after the simulation moved past its time), taken before all
// others.
#pragma once

#include <cstdint>
#include <queue>
#include <vector>

#include "platform/pc/queue/event_store.h"
#include "platform/pc/queue/events.h"
#include "platform/pc/queue/heap_array.h"

inline constexpr int64_t kWheelTicks = 4096;  // a power of two

class tick_wheel_t {
 public:
  tick_wheel_t();
  bool empty() const { return size_ == 0; }
  int32_t size() const { return size_ - groups_; }
  void insert(event_t* fevent, int64_t key);
  // Removes the earliest event (the first of its tick); null when empty.
  event_t* pop(int64_t* key);
  // Smallest key, or -1 when empty.
  int64_t min_key() const;

  // Groups of events held outside the wheel (the event queue's groups of
  // events in step): the wheel holds one entry per group and counts each
  // held event as pending, so that size() and the growth lines are those of
  // the same events queued one by one.
  void insert_group(event_t* entry, int64_t key);
  void group_taken() { groups_--; }  // a popped entry was a group's
  void hold() {                      // one more event in some group
    if (size_ - groups_ == capacity_) [[unlikely]]
      note_growth();
    size_++;
  }
  void release_held() { size_--; }  // a held event is handled

 private:
  static constexpr int kPerBlock = 15;
  struct alignas(64) Block {
    event_t* events[kPerBlock];
    int32_t next;  // next block of the same slot, or of the free chain; -1 for none
  };
  static_assert(sizeof(Block) == 128);
  struct Slot {
    int32_t head = -1;  // block of the first event, -1 when the slot is empty
    int32_t tail = -1;  // block of the last event
    int16_t first = 0;  // the first event's place in the head block
    int16_t end = 0;    // the place after the last event in the tail block
  };
  struct Timed {
    int64_t key;
    uint64_t arrival;
    event_t* event;
    bool operator>(const Timed& o) const {
      return key != o.key ? key > o.key : arrival > o.arrival;
    }
  };
  using Ordered = std::priority_queue<Timed, std::vector<Timed>, std::greater<Timed>>;

  static constexpr int64_t kMask = kWheelTicks - 1;
  static constexpr int kWords = static_cast<int>(kWheelTicks / 64);

  void note_growth();
  // Counts an entry and files it: late, far, or in its tick's slot.
  void place(event_t* fevent, int64_t key);
  void put_in_slot(event_t* fevent, int64_t key);
  // The tick of the earliest slot in use; the wheel must hold an event.
  int64_t next_tick() const;
  // Moves now to tick and the far events that the window now reaches into
  // their slots.
  void advance(int64_t tick);

  int64_t now_ = 0;       // the window's first tick; no slot holds an earlier one
  int32_t size_ = 0;      // entries in all three stores and events held in groups
  int32_t in_wheel_ = 0;  // events in the slots
  int32_t groups_ = 0;    // group entries among them, not counted as events
  int32_t capacity_ = STARTING_SIZE;  // what the exact queue's heap would hold
  uint64_t arrivals_ = 0;
  std::vector<Slot> slots_;
  uint64_t occupied_[kWords] = {};
  int32_t new_block();
  void free_block(int32_t block);

  std::vector<Block> blocks_;
  int32_t free_block_ = -1;  // chain of unused blocks
  Ordered far_;
  Ordered late_;
};

// The store of the -fast mode: the tick wheel, and, once group_in_step was
// called, groups of events in step. Events of one kind (one handler)
// re-armed for the same later tick through insert_in_step join one group, a
// single entry of the wheel; when it comes due, pop returns its members one
// after another in the order they joined, before anything else.
class wheel_store_t final : public event_store_t {
 public:
  wheel_store_t();
  ~wheel_store_t() override;
  void group_in_step() { grouping_ = true; }
  // Offers each due group of events with `handle` to `step` first (see
  // queue_step_groups).
  void step_groups(void (*handle)(event_t*, KES_state_t*), queue_group_step_t step,
                   int64_t interval);

  void insert(event_t* fevent) override { wheel_.insert(fevent, fevent->time); }
  void insert_in_step(event_t* fevent, int64_t now) override;
  // Members of a group that the step took care of are not returned: each is
  // re-armed at its place in the group's order, as its handler would have
  // re-armed it, and a group that ends with such members returns its entry,
  // a no-op event of the last one's node, so that the group still ends with
  // an event handled at its tick.
  event_t* pop(int64_t* key) override {
    if (next_ != end_) {  // under -fast most events are members of a group
      if (!stepped_) {
        wheel_.release_held();
        *key = taking_time_;
        event_t* member = *next_++;
        if (next_ == end_) close_taken();
        return member;
      }
      return take_stepped(key);
    }
    event_t* fevent = wheel_.pop(key);
    if (fevent != nullptr && fevent->handle == group_entry) [[unlikely]]
      return open_group(fevent, key);
    return fevent;
  }
  int64_t min_key() const override;
  int32_t size() const override { return wheel_.size(); }
  bool in_group() const override { return next_ != end_; }

 private:
  struct group_t;
  // The handler of a group's entry, never called: it marks the entry.
  static void group_entry(event_t*, KES_state_t*);
  event_t* open_group(event_t* entry, int64_t* key);
  // pop's path through a stepped group.
  event_t* take_stepped(int64_t* key);
  void rejoin(group_t* from_group, size_t from, size_t to, int64_t time);
  group_t* new_group(int64_t time, const event_t* first);
  // The open group of events with `handle` due at `time`, or null.
  group_t* open_group_of(int64_t time, void (*handle)(event_t*, KES_state_t*)) const;
  // The last member of the group taken is out: its record is spare.
  void close_taken();

  static constexpr int kOpen = 16;
  tick_wheel_t wheel_;
  bool grouping_ = false;
  // The groups that can still take members (due after the present).
  group_t* open_[kOpen] = {};
  int open_count_ = 0;
  group_t* taking_ = nullptr;  // the group whose members pop is returning
  int64_t taking_time_ = 0;    // its tick
  event_t** next_ = nullptr;   // its next member; end_ when none is left
  event_t** end_ = nullptr;
  bool stepped_ = false;  // its members are offered to its kind's step first
  // The kinds of events whose groups are stepped.
  struct stepper_t {
    void (*handle)(event_t*, KES_state_t*);
    queue_group_step_t step;
    int64_t interval;
  };
  static constexpr int kKinds = 2;
  stepper_t steppers_[kKinds] = {};
  int stepper_count_ = 0;
  // Records of groups taken out, for reuse, so that a warm run allocates
  // nothing; and all records, for release.
  std::vector<group_t*> spare_;
  std::vector<group_t*> owned_;
};
