// The -fast mode's store: events of one tick first in, first out, earlier
// ticks first, across the window's edges in both directions.
#include "platform/pc/queue/tick_wheel.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"
#include "platform/pc/queue/event_queue.h"

using namespace lirra_test;

namespace {

struct Step {
  char op;       // 'i' insert name at time, 'p' pop one
  std::string name;
  int64_t time;
};

// Runs the steps on a fresh wheel; returns "name@time" of every pop, in order.
std::vector<std::string> run(const std::vector<Step>& steps) {
  tick_wheel_t wheel;
  std::vector<event_t> events(steps.size());
  std::vector<std::string> names(steps.size());
  std::vector<std::string> out;
  auto pop = [&] {
    int64_t key = -2;
    event_t* e = wheel.pop(&key);
    if (e == nullptr) return;
    EXPECT_EQ(key, e->time);
    out.push_back(*static_cast<std::string*>(e->data) + "@" + std::to_string(key));
  };
  for (size_t i = 0; i < steps.size(); i++) {
    if (steps[i].op == 'p') {
      pop();
      continue;
    }
    names[i] = steps[i].name;
    events[i] = event_t{steps[i].time, 0, 0, &names[i], nullptr, nullptr, nullptr};
    wheel.insert(&events[i], steps[i].time);
  }
  while (!wheel.empty()) pop();
  int64_t key = 0;
  EXPECT_EQ(wheel.pop(&key), nullptr);
  EXPECT_EQ(wheel.min_key(), -1);
  return out;
}

constexpr int64_t W = kWheelTicks;

}  // namespace

TEST(TickWheel, SameTickFirstInFirstOutEarlierTicksFirst) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> popped;
  };
  const Case cases[] = {
      {"five on one tick",
       {{'i', "A", 7}, {'i', "B", 7}, {'i', "C", 7}, {'i', "D", 7}, {'i', "E", 7}},
       {"A@7", "B@7", "C@7", "D@7", "E@7"}},
      {"two ticks interleaved",
       {{'i', "A", 5}, {'i', "B", 3}, {'i', "C", 5}, {'i', "D", 3}},
       {"B@3", "D@3", "A@5", "C@5"}},
      {"an insert at the present tick goes behind those already there",
       {{'i', "A", 10}, {'i', "B", 10}, {'p', "", 0}, {'i', "C", 10}, {'i', "D", 10}},
       {"A@10", "B@10", "C@10", "D@10"}},
      {"beyond the window: in order, and ahead of later arrivals for the same tick",
       {{'i', "far1", 3 * W + 5}, {'i', "far2", 3 * W + 5}, {'i', "near", 3 * W},
        {'p', "", 0}, {'i', "after", 3 * W + 5}, {'i', "beyond", 9 * W}},
       {"near@" + std::to_string(3 * W), "far1@" + std::to_string(3 * W + 5),
        "far2@" + std::to_string(3 * W + 5), "after@" + std::to_string(3 * W + 5),
        "beyond@" + std::to_string(9 * W)}},
      {"slots reused round the wheel",
       {{'i', "a", 1}, {'p', "", 0}, {'i', "b", W}, {'i', "c", W + 1}, {'i', "d", W - 1}},
       {"a@1", "d@" + std::to_string(W - 1), "b@" + std::to_string(W),
        "c@" + std::to_string(W + 1)}},
      {"earlier than the present: taken first, in time and arrival order",
       {{'i', "A", 500}, {'i', "B", 600}, {'p', "", 0}, {'i', "L2", 100}, {'i', "L1", 50},
        {'i', "L3", 100}, {'i', "N", 500}},
       {"A@500", "L1@50", "L2@100", "L3@100", "N@500", "B@600"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(c.steps), c.popped);
  }
}

TEST(TickWheel, MinKeyLooksAtEveryStore) {
  tick_wheel_t wheel;
  event_t far{10 * W, 0, 0, nullptr, nullptr, nullptr, nullptr};
  event_t near{300, 0, 0, nullptr, nullptr, nullptr, nullptr};
  event_t late{20, 0, 0, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(wheel.min_key(), -1);
  wheel.insert(&far, far.time);
  EXPECT_EQ(wheel.min_key(), 10 * W);
  wheel.insert(&near, near.time);
  EXPECT_EQ(wheel.min_key(), 300);
  int64_t key = 0;
  EXPECT_EQ(wheel.pop(&key), &near);
  wheel.insert(&late, late.time);
  EXPECT_EQ(wheel.min_key(), 20);
  EXPECT_EQ(wheel.size(), 2);
}

// The queue in the -fast mode prints the line of the exact heap's growth at
// the same counts, and otherwise behaves as the queue does.
TEST(TickWheel, QueueInFifoOrderKeepsTheGrowthLine) {
  setup_sim(4, DBG_SIM);
  queue_use_fifo_order(&kes_state.queue);
  std::vector<event_t> events(1100);
  StdoutCapture out;
  out.start();
  for (size_t i = 0; i < events.size(); i++) {
    events[i] = event_t{static_cast<int64_t>(i % 3), 0, 0, nullptr, nullptr, nullptr, nullptr};
    queue_insert_event(&kes_state.queue, &events[i]);
  }
  EXPECT_EQ(out.text(),
            "0: Resized heap from 511 to 1023.\n0: Resized heap from 1023 to 2047.\n");
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 0);
  for (int64_t t = 0; t < 3; t++)
    for (size_t i = t; i < events.size(); i += 3)
      ASSERT_EQ(queue_pop_event(&kes_state.queue), &events[i]) << i;
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));
}

// -fast with events in step: those re-armed for one tick are handled one by
// one at that tick, in the order they joined, each with its node current and
// the tasks it posts run before the next; a member that re-arms joins the
// next round's group. Other events of the tick keep their place around it.
namespace in_step {

std::vector<std::string> seen;

void record(const char* what) {
  seen.push_back(std::string(what) + std::to_string(kes_state.current_node) + "@" +
                 std::to_string(kes_state.kes_time));
}

void task() { record("task"); }

void handle_member(event_t* fevent, KES_state_t*) {
  record("m");
  if (fevent->mote == 2) KES_post(task);
  if (fevent->time < 200) {
    fevent->time += 100;
    queue_insert_in_step(&kes_state.queue, fevent);
  }
}

void handle_plain(event_t*, KES_state_t*) { record("p"); }

}  // namespace in_step

TEST(TickWheel, EventsInStepAreHandledOneByOneInTheOrderTheyJoined) {
  setup_sim(4);
  queue_use_fifo_order(&kes_state.queue);
  queue_group_in_step(&kes_state.queue);
  in_step::seen.clear();
  auto make = [](int mote, int64_t time, void (*handle)(event_t*, KES_state_t*)) {
    return event_t{time, mote, 1, nullptr, handle, nullptr, nullptr};
  };
  std::vector<event_t> events = {
      make(2, 100, in_step::handle_member), make(3, 100, in_step::handle_plain),
      make(0, 100, in_step::handle_member), make(1, 100, in_step::handle_member),
      make(3, 50, in_step::handle_plain),   make(3, 200, in_step::handle_plain),
  };
  queue_insert_in_step(&kes_state.queue, &events[0]);
  queue_insert_event(&kes_state.queue, &events[1]);
  queue_insert_in_step(&kes_state.queue, &events[2]);
  queue_insert_in_step(&kes_state.queue, &events[3]);
  queue_insert_event(&kes_state.queue, &events[4]);
  queue_insert_event(&kes_state.queue, &events[5]);
  EXPECT_EQ(queue_size(&kes_state.queue), 6);
  run_until(1000);
  const std::vector<std::string> want = {
      "p3@50",  "m2@100", "task2@100", "m0@100", "m1@100", "p3@100",
      "p3@200", "m2@200", "task2@200", "m0@200", "m1@200",
  };
  EXPECT_EQ(in_step::seen, want);
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));
  EXPECT_EQ(queue_size(&kes_state.queue), 0);
}

// A group's members that a step takes care of keep their place: the step
// sees them after the handlers and tasks of the members before them, and the
// members it takes join the next round's group where their handlers would
// have put them, so that a plain event that a handler inserts for the next
// round comes before that round's group only when the group's first member
// ran its handler.
namespace stepping {

std::vector<std::string> seen;

void record(const char* what, int node, int64_t time) {
  seen.push_back(std::string(what) + std::to_string(node) + "@" + std::to_string(time));
}

void task() { record("task", kes_state.current_node, kes_state.kes_time); }

void handle_plain(event_t*, KES_state_t*) {
  record("p", kes_state.current_node, kes_state.kes_time);
  seen.push_back("size" + std::to_string(queue_size(&kes_state.queue)));
}

event_t plain_next[3]{};  // one per round

// Node 0 inserts a plain event for the next round before it re-arms; node 2
// posts a task.
void handle_member(event_t* fevent, KES_state_t*) {
  record("m", kes_state.current_node, kes_state.kes_time);
  if (fevent->mote == 0 && fevent->time < 300) {
    event_t& next = plain_next[fevent->time / 100];
    next = event_t{fevent->time + 100, 4, 1, nullptr, handle_plain, nullptr, nullptr};
    queue_insert_event(&kes_state.queue, &next);
  }
  if (fevent->mote == 2) KES_post(task);
  if (fevent->time < 300) {
    fevent->time += 100;
    queue_insert_in_step(&kes_state.queue, fevent);
  }
}

// Takes the leading members of odd nodes, before the last round.
int step(int64_t time, const int32_t* nodes, event_t* const* members, int count, bool) {
  int i = 0;
  for (; i < count && nodes[i] % 2 == 1 && time < 300; i++) {
    record("s", nodes[i], time);
    members[i]->time += 100;
  }
  return i;
}

}  // namespace stepping

TEST(TickWheel, MembersTakenByTheStepKeepTheirPlaceInTheGroup) {
  struct Case {
    const char* name;
    std::vector<int> joined;  // nodes, in the order their events joined the group at 100
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"a handler first",
       {0, 1, 2, 3, 5},
       {"m0@100", "s1@100", "m2@100", "task2@100", "s3@100", "s5@100", "p4@150", "size6",
        "p4@200", "size5",  "m0@200", "s1@200",    "m2@200", "task2@200", "s3@200", "s5@200",
        "p4@300", "size5",  "m0@300", "m1@300",    "m2@300", "task2@300", "m3@300", "m5@300"}},
      {"a stepped member first",
       {1, 0, 2, 3, 5},
       {"s1@100", "m0@100", "m2@100", "task2@100", "s3@100", "s5@100", "p4@150", "size6",
        "s1@200", "m0@200", "m2@200", "task2@200", "s3@200", "s5@200", "p4@200", "size6",
        "m1@300", "m0@300", "m2@300", "task2@300", "m3@300", "m5@300", "p4@300", "size0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup_sim(6);
    queue_use_fifo_order(&kes_state.queue);
    queue_group_in_step(&kes_state.queue);
    queue_step_groups(&kes_state.queue, stepping::handle_member, stepping::step, 100);
    stepping::seen.clear();
    std::vector<event_t> members;
    for (int node : c.joined)
      members.push_back(event_t{100, node, 1, nullptr, stepping::handle_member, nullptr, nullptr});
    for (event_t& member : members) queue_insert_in_step(&kes_state.queue, &member);
    event_t between{150, 4, 1, nullptr, stepping::handle_plain, nullptr, nullptr};
    queue_insert_event(&kes_state.queue, &between);
    run_until(1000);
    EXPECT_EQ(stepping::seen, c.want);
    EXPECT_TRUE(queue_is_empty(&kes_state.queue));
  }
}

// Held in a group, events count as queued ones: the growth lines come at the
// same counts, and a group taken out gives its members one by one, in the
// order they joined.
TEST(TickWheel, EventsInStepKeepTheGrowthLineAndComeOutOneByOne) {
  setup_sim(4, DBG_SIM);
  queue_use_fifo_order(&kes_state.queue);
  queue_group_in_step(&kes_state.queue);
  StdoutCapture out;
  out.start();
  for (int i = 0; i < 1100; i++) {
    event_t* fevent = event_alloc(nullptr);
    *fevent = event_t{100, i % 4, 1, nullptr, nullptr, event_total_cleanup, nullptr};
    queue_insert_in_step(&kes_state.queue, fevent);
  }
  EXPECT_EQ(out.text(),
            "0: Resized heap from 511 to 1023.\n0: Resized heap from 1023 to 2047.\n");
  EXPECT_EQ(queue_size(&kes_state.queue), 1100);
  EXPECT_EQ(queue_peek_event_time(&kes_state.queue), 100);
  for (int i = 0; i < 1100; i++) {
    event_t* member = queue_pop_event(&kes_state.queue);
    ASSERT_NE(member, nullptr) << i;
    EXPECT_EQ(member->mote, i % 4) << i;
    EXPECT_EQ(member->handle, nullptr) << i;  // a member, not the group's entry
    EXPECT_EQ(queue_in_group(&kes_state.queue), i < 1099) << i;
    EXPECT_EQ(queue_size(&kes_state.queue), 1099 - i) << i;
    event_cleanup(member);
  }
  EXPECT_TRUE(queue_is_empty(&kes_state.queue));
}
