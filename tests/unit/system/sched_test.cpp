// The task ring shared by all nodes, and the result and byte helpers.
#include "system/sched.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Order in which tasks ran. Nothing here clears it and the ring tests compare its whole content,
// so they rely on fresh globals, as in a process of their own.
std::vector<int> ran;

// The number is a template argument because a task is a plain function without parameters.
template <int N>
void task() {
  ran.push_back(N);
}

int self_posts_left = 0;
void self_posting() {
  ran.push_back(100);
  // The count is tested before it drops: from 1, the first run posts again and the second does
  // not.
  if (self_posts_left-- > 0) {
    EXPECT_TRUE(KES_post(self_posting));
  }
}

void drain() {
  while (KESH_run_next_task()) {
  }
}

}  // namespace

TEST(TaskRing, HoldsSevenAndKeepsTheFirstSeven) {
  const KESH_task_t tasks[] = {task<1>, task<2>, task<3>, task<4>,
                               task<5>, task<6>, task<7>, task<8>};
  for (int i = 0; i < 7; i++) EXPECT_TRUE(KES_post(tasks[i])) << i;
  EXPECT_FALSE(KES_post(tasks[7]));
  drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(TaskRing, WrapsAroundAfterTasksHaveRun) {
  const KESH_task_t tasks[] = {task<1>, task<2>, task<3>, task<4>, task<5>,
                               task<6>, task<7>, task<8>, task<9>, task<10>};
  for (int i = 0; i < 7; i++) ASSERT_TRUE(KES_post(tasks[i]));
  for (int i = 0; i < 3; i++) ASSERT_TRUE(KESH_run_next_task());
  // Three tasks have left, so three of the seven places are free again and the eleventh task is
  // refused.
  for (int i = 7; i < 10; i++) EXPECT_TRUE(KES_post(tasks[i])) << i;
  EXPECT_FALSE(KES_post(task<11>));
  drain();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(KESH_sched_full, KESH_sched_free);
  // Ten posts and ten runs moved both indices ten slots on from 0, modulo the ring size; equal
  // indices mean an empty ring.
  EXPECT_EQ(KESH_sched_free, 10 % KESH_MAX_TASKS);
}

TEST(TaskRing, TaskPostingItselfRunsAgainAfterThePendingOnes) {
  self_posts_left = 1;
  ASSERT_TRUE(KES_post(self_posting));
  ASSERT_TRUE(KES_post(task<1>));
  ASSERT_TRUE(KES_post(task<2>));
  drain();
  // The repost lands behind 1 and 2, which were already waiting.
  EXPECT_EQ(ran, (std::vector<int>{100, 1, 2, 100}));
}

TEST(TaskRing, EmptyRingRunsNothing) {
  EXPECT_FALSE(KESH_run_next_task());
  ASSERT_TRUE(KES_post(task<1>));
  EXPECT_TRUE(KESH_run_next_task());
  EXPECT_FALSE(KESH_run_next_task());
  EXPECT_EQ(ran, std::vector<int>{1});
}

TEST(ResultCombination, FailWinsOtherwiseTheLastPassesThrough) {
  // FAIL is the special value: 7 followed by SUCCESS gives SUCCESS, while SUCCESS followed by 7
  // gives 7.
  struct Case {
    result_t r1, r2, expected;
  };
  const Case cases[] = {
      {SUCCESS, SUCCESS, SUCCESS}, {SUCCESS, FAIL, FAIL}, {FAIL, SUCCESS, FAIL},
      {FAIL, FAIL, FAIL},          {SUCCESS, 7, 7},       {7, SUCCESS, SUCCESS},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rcombine(c.r1, c.r2), c.expected) << int(c.r1) << "," << int(c.r2);
  EXPECT_EQ(rcombine3(SUCCESS, FAIL, SUCCESS), FAIL);
  EXPECT_EQ(rcombine3(SUCCESS, SUCCESS, SUCCESS), SUCCESS);
  EXPECT_EQ(rcombine4(SUCCESS, SUCCESS, SUCCESS, FAIL), FAIL);
  EXPECT_EQ(rcombine4(FAIL, SUCCESS, SUCCESS, SUCCESS), FAIL);
  EXPECT_EQ(rcombine4(SUCCESS, SUCCESS, SUCCESS, SUCCESS), SUCCESS);
}

TEST(ByteHelpers, MemsetTakesTheLowByte) {
  uint8_t buf[4] = {0x11, 0x11, 0x11, 0x11};
  // 0x1FF is cut to 0xFF, and the count of 2 leaves the last two bytes alone.
  EXPECT_EQ(nmemset(buf, 0x1FF, 2), buf);
  EXPECT_EQ(buf[0], 0xFF);
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2], 0x11);
  EXPECT_EQ(buf[3], 0x11);
}
