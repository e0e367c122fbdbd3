// The event queue: the order of equal times (results depend on it), growth,
// and which popped events are handled.
#include "platform/pc/queue/event_queue.h"

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "platform/pc/queue/heap_array.h"

using namespace lirra_test;

namespace {

// Events live in the test; their data pointer carries a name.
struct NamedEvent {
  event_t ev;
  std::string name;
};

std::vector<std::string> handled;  // names, in handling order
std::vector<int> handled_on_node;  // current node seen by each handler
std::vector<int64_t> handled_at;   // simulated time seen by each handler
std::vector<event_t*> cleaned;     // events whose cleanup ran

void record_handle(event_t* fevent, KES_state_t* state) {
  handled.push_back(static_cast<NamedEvent*>(fevent->data)->name);
  handled_on_node.push_back(state->current_node);
  handled_at.push_back(state->kes_time);
}

void record_cleanup(event_t* fevent) { cleaned.push_back(fevent); }

std::vector<event_t*> forgotten;  // events whose forget hook ran
void record_forget(event_t* fevent) {
  // Forgotten before it is released.
  EXPECT_EQ(cleaned.size(), 0u);
  forgotten.push_back(fevent);
}

void make(NamedEvent& e, const std::string& name, int64_t time, int mote = 0, int force = 0) {
  e.name = name;
  e.ev = event_t{time, mote, force, &e, record_handle, record_cleanup, nullptr};
}

std::vector<std::string> pop_all() {
  std::vector<std::string> names;
  while (event_t* e = queue_pop_event(&kes_state.queue))
    names.push_back(static_cast<NamedEvent*>(e->data)->name);
  return names;
}

class EventQueue : public testing::Test {
 protected:
  void SetUp() override {
    setup_sim(4);
    handled.clear();
    handled_on_node.clear();
    handled_at.clear();
    cleaned.clear();
    forgotten.clear();
  }
};

}  // namespace

TEST_F(EventQueue, EqualTimesComeOutInHeapOrder) {
  struct Case {
    std::vector<std::pair<std::string, int64_t>> inserted;
    std::vector<std::string> popped;
  };
  const Case cases[] = {
      {{{"A", 7}, {"B", 7}, {"C", 7}, {"D", 7}, {"E", 7}}, {"A", "E", "D", "C", "B"}},
      {{{"A", 5}, {"B", 3}, {"C", 5}, {"D", 3}}, {"B", "D", "C", "A"}},
      // Two equal children below a larger entry: the right one moves up.
      {{{"X", 1}, {"Y", 2}, {"Z", 2}, {"W", 9}}, {"X", "Z", "Y", "W"}},
  };
  for (const Case& c : cases) {
    std::vector<NamedEvent> events(c.inserted.size());
    for (size_t i = 0; i < events.size(); i++) {
      make(events[i], c.inserted[i].first, c.inserted[i].second);
      queue_insert_event(&kes_state.queue, &events[i].ev);
    }
    EXPECT_EQ(pop_all(), c.popped);
  }
}

TEST_F(EventQueue, GrowsFrom511To1023AndKeepsOrder) {
  const heap_t& heap = kes_state.queue.exact->heap();
  // Times descend so that every insertion sifts to the root.
  std::vector<NamedEvent> events(600);
  for (int i = 0; i < 511; i++) {
    make(events[i], std::to_string(i), 1000 - i);
    queue_insert_event(&kes_state.queue, &events[i].ev);
  }
  EXPECT_EQ(heap.private_size, 511);

  dbg_modes = DBG_SIM;
  StdoutCapture out;
  out.start();
  make(events[511], "511", 1000 - 511);
  queue_insert_event(&kes_state.queue, &events[511].ev);
  EXPECT_EQ(out.text(), "0: Resized heap from 511 to 1023.\n");
  EXPECT_EQ(heap.private_size, 1023);

  for (int i = 512; i < 600; i++) {
    make(events[i], std::to_string(i), 1000 - i);
    queue_insert_event(&kes_state.queue, &events[i].ev);
  }
  EXPECT_EQ(heap.size, 600);
  int64_t last = -1;
  for (int n = 0; n < 600; n++) {
    ASSERT_GE(queue_peek_event_time(&kes_state.queue), last);
    last = queue_peek_event_time(&kes_state.queue);
    event_t* e = queue_pop_event(&kes_state.queue);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e, &events[599 - n].ev);
  }
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));
}

TEST_F(EventQueue, EmptyQueue) {
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), -1);
  EXPECT_EQ(queue_pop_event(&kes_state.queue), nullptr);
  EXPECT_FALSE(queue_handle_next_event(&kes_state.queue));

  NamedEvent e;
  make(e, "A", 42);
  queue_insert_event(&kes_state.queue, &e.ev);
  EXPECT_FALSE(queue_is_empty(&kes_state.queue));
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 42);
  pop_all();
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), -1);
}

// An event of a node that is off is taken but not handled unless forced; a
// dropped one is released, after its kind forgot it, so that nodes switched
// off and on leak nothing, and the printed lines stay the same.
TEST_F(EventQueue, EventOfNodeThatIsOffIsHandledOnlyWhenForced) {
  struct Case {
    const char* name;
    int64_t time;
    int force;
    const char* printed;
    std::vector<std::string> handled;
    bool released;  // forgotten by its kind and released, unhandled
    int node_after;
  };
  const Case cases[] = {
      {"off", 4000001, 0, "2: Popping event for mote 1 with time 0:0:1.00000025.\n", {}, true, 2},
      {"boot",
       100,
       1,
       "2: Popping event for mote 1 with time 0:0:0.00002500.\n"
       "1: Setting KES_LOCAL_ADDRESS to 1\n",
       {"boot"},
       false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handled.clear();
    handled_on_node.clear();
    cleaned.clear();
    forgotten.clear();
    dbg_modes = DBG_QUEUE;
    kes_switch_to_node(2);
    NamedEvent e;
    make(e, c.name, c.time, /*mote=*/1, c.force);
    e.ev.forget = record_forget;
    queue_insert_event(&kes_state.queue, &e.ev);

    StdoutCapture out;
    out.start();
    EXPECT_TRUE(queue_handle_next_event(&kes_state.queue));
    EXPECT_EQ(out.text(), c.printed);
    EXPECT_EQ(handled, c.handled);
    EXPECT_EQ(handled_on_node, std::vector<int>(c.handled.size(), 1));
    const std::vector<event_t*> released =
        c.released ? std::vector<event_t*>{&e.ev} : std::vector<event_t*>{};
    EXPECT_EQ(forgotten, released);
    EXPECT_EQ(cleaned, released);
    EXPECT_TRUE(queue_is_empty(&kes_state.queue));
    EXPECT_EQ(kes_state.kes_time, c.time);
    EXPECT_EQ(kes_state.current_node, c.node_after);
    EXPECT_EQ(KES_LOCAL_ADDRESS, c.node_after);
  }
}

TEST_F(EventQueue, EventOfNodeOnIsHandledInTimeOrder) {
  power_on(3);
  NamedEvent late, early;
  make(late, "late", 900, 3);
  make(early, "early", 300, 0);  // node 0 is off: dropped
  queue_insert_event(&kes_state.queue, &late.ev);
  queue_insert_event(&kes_state.queue, &early.ev);
  EXPECT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_EQ(kes_state.kes_time, 300);
  EXPECT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_EQ(kes_state.kes_time, 900);
  EXPECT_EQ(handled, std::vector<std::string>{"late"});
  EXPECT_EQ(KES_LOCAL_ADDRESS, 3);
}

// Events that another thread (the front end's command reader) hands over:
// those for the current time or before act at once, at the current time and
// in the order they came, before events of the heap at the same time; those
// for a later time take their place in the heap like any other.
TEST_F(EventQueue, EventsHandedOverForNowActFirstInTheirOrder) {
  power_on(0);
  kes_state.kes_time = 50;
  struct Case {
    std::vector<std::pair<std::string, int64_t>> own;     // inserted by the simulation thread
    std::vector<std::pair<std::string, int64_t>> handed;  // by another thread, in this order
    std::vector<std::pair<std::string, int64_t>> acted;   // name and simulated time
  };
  const Case cases[] = {
      {{{"X", 50}, {"Y", 50}, {"Z", 60}},
       {{"A", 50}, {"B", 50}, {"C", 20}, {"D", 50}, {"F", 70}},
       {{"A", 50}, {"B", 50}, {"C", 50}, {"D", 50}, {"X", 50}, {"Y", 50}, {"Z", 60}, {"F", 70}}},
      // Stamped ahead: the heap's order of equal times, as if inserted here.
      {{},
       {{"A", 57}, {"B", 57}, {"C", 57}, {"D", 57}, {"E", 57}},
       {{"A", 57}, {"E", 57}, {"D", 57}, {"C", 57}, {"B", 57}}},
  };
  for (const Case& c : cases) {
    kes_state.kes_time = 50;
    handled.clear();
    handled_at.clear();
    std::vector<NamedEvent> own(c.own.size()), handed(c.handed.size());
    for (size_t i = 0; i < own.size(); i++) {
      make(own[i], c.own[i].first, c.own[i].second);
      queue_insert_event(&kes_state.queue, &own[i].ev);
    }
    std::thread front_end([&] {
      for (size_t i = 0; i < handed.size(); i++) {
        make(handed[i], c.handed[i].first, c.handed[i].second);
        queue_insert_event(&kes_state.queue, &handed[i].ev);
      }
    });
    front_end.join();
    while (queue_handle_next_event(&kes_state.queue)) {
    }
    std::vector<std::pair<std::string, int64_t>> acted;
    for (size_t i = 0; i < handled.size(); i++) acted.emplace_back(handled[i], handled_at[i]);
    EXPECT_EQ(acted, c.acted);
  }
}

// What is due now counts for the queue's emptiness and its earliest time.
TEST_F(EventQueue, EventHandedOverForThePastIsDueNow) {
  kes_state.kes_time = 80;
  NamedEvent later, past;
  make(later, "later", 90);
  queue_insert_event(&kes_state.queue, &later.ev);
  make(past, "past", 10);
  std::thread([&] { queue_insert_event(&kes_state.queue, &past.ev); }).join();
  EXPECT_FALSE(queue_is_empty(&kes_state.queue));
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 80);
  EXPECT_EQ(queue_pop_event(&kes_state.queue), &past.ev);
  EXPECT_EQ(past.ev.time, 80);
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 90);
}

TEST_F(EventQueue, EventOfNodeBeyondTablesIsReleasedNotHandled) {
  kes_switch_to_node(1);
  NamedEvent e;
  make(e, "stray", 10, /*mote=*/1000, /*force=*/1);
  queue_insert_event(&kes_state.queue, &e.ev);
  EXPECT_TRUE(queue_handle_next_event(&kes_state.queue));
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(cleaned, std::vector<event_t*>{&e.ev});
  EXPECT_EQ(kes_state.current_node, 1);
  EXPECT_EQ(KES_LOCAL_ADDRESS, 1);
}

namespace {

// The heap rules done the plain way, swap by swap: the order of equal keys
// that every faster form of the sifts must reproduce exactly.
class ReferenceHeap {
 public:
  void insert(int id, int64_t key) {
    entries_.push_back({key, id});
    size_t i = entries_.size() - 1;
    while (i > 0 && entries_[(i - 1) / 2].first > entries_[i].first) {
      std::swap(entries_[i], entries_[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
  }
  int pop() {
    const int id = entries_[0].second;
    entries_[0] = entries_.back();
    entries_.pop_back();
    const size_t n = entries_.size();
    for (size_t i = 0;;) {
      const size_t l = 2 * i + 1, r = l + 1;
      size_t m;
      if (r < n) {
        m = entries_[l].first < entries_[r].first ? l : r;
      } else if (l < n) {
        m = l;
      } else {
        break;
      }
      if (!(entries_[m].first < entries_[i].first)) break;
      std::swap(entries_[i], entries_[m]);
      if (m == l && r >= n) break;
      i = m;
    }
    return id;
  }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<int64_t, int>> entries_;
};

}  // namespace

// Re-arming events with keys from a small range, so that ties are
// everywhere, at sizes on both sides of where the heap starts fetching ahead
// and across its growth from 511 entries: every pop gives the event the plain rules give.
TEST(HeapOrder, SameAsThePlainRulesWithManyTies) {
  for (int pending : {5, 600, 5000}) {
    for (int64_t spread : {int64_t{1}, int64_t{3}, int64_t{50}}) {
      heap_t heap;
      init_heap(&heap);
      ReferenceHeap reference;
      std::vector<int> ids(pending + 1);
      std::vector<int64_t> keys(pending + 1);
      uint64_t x = 12345;
      auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return x >> 33;
      };
      for (int i = 0; i < pending; i++) {
        ids[i] = i;
        keys[i] = static_cast<int64_t>(next() % spread);
        heap_insert(&heap, &ids[i], keys[i]);
        reference.insert(i, keys[i]);
      }
      int mismatches = 0;
      for (int step = 0; step < 20 * pending && mismatches == 0; step++) {
        int64_t key = 0;
        const int got = *static_cast<int*>(heap_pop_min_data(&heap, &key));
        const int want = reference.pop();
        if (got != want) mismatches++;
        EXPECT_EQ(got, want) << pending << " pending, spread " << spread << ", step " << step;
        EXPECT_EQ(key, keys[got]);
        // Re-armed at the same time or a little later.
        keys[got] += static_cast<int64_t>(next() % spread);
        heap_insert(&heap, &ids[got], keys[got]);
        reference.insert(got, keys[got]);
      }
      while (!reference.empty() && mismatches == 0) {
        const int want = reference.pop();
        ASSERT_EQ(*static_cast<int*>(heap_pop_min_data(&heap, nullptr)), want);
      }
      EXPECT_EQ(heap.size, 0);
      free_heap(&heap);
    }
  }
}
