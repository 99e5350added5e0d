// The plan of a run's stacks, and threads on large stacks that are left to
// end on their own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "support/sanitized.h"

namespace tarnwick {
namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

void WaitFor(const std::atomic<bool>& flag) {
  while (!flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(StackPlanTest, EveryThreadGetsTheLargeStackWithoutALimit) {
#ifndef _WIN32
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &limit), 0);
  if (limit.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "the address space is limited here";
#endif
  for (const unsigned threads : {1U, 2U, 16U, 64U}) {
    const platform::StackPlan plan = platform::PlanLargeStacks(threads);
    EXPECT_EQ(plan.threads, threads);
    EXPECT_EQ(plan.stackSize, platform::kLargeStackSize);
  }
}

#ifndef _WIN32
std::size_t MappedNow() {
  std::size_t pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Under a limit the threads share a quarter of what is free, at least the
// smallest stack each, fewer of them where that does not go round, and none
// where one would take more than half of what is free.
TEST(StackPlanTest, UnderALimitTheThreadsShareAQuarterOfWhatIsFree) {
  if (testing::kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit leaves";
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
  struct Case {
    std::size_t free;
    unsigned threads;
    unsigned expectedThreads;
    std::size_t expectedSize;  // 0: not checked beyond the bounds
  };
  const Case cases[] = {
      {400 * kMebibyte, 1, 1, 99 * kMebibyte},  // a quarter, less the guard, down to a MiB
      {400 * kMebibyte, 4, 4, 24 * kMebibyte},
      {400 * kMebibyte, 16, 5, platform::kSmallestStackSize},  // 100 MiB holds five smallest with guards
      {60 * kMebibyte, 4, 1, platform::kSmallestStackSize},    // the run's own thread only
      {40 * kMebibyte, 1, 1, platform::kSmallestStackSize},
      {20 * kMebibyte, 1, 0, 0},  // not even one: the calling thread
  };
  for (const Case& c : cases) {
    const rlimit bound{MappedNow() + c.free, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &bound), 0);
    const platform::StackPlan plan = platform::PlanLargeStacks(c.threads);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    // What is mapped moves a little between the two looks: a MiB either way.
    EXPECT_EQ(plan.threads, c.expectedThreads)
        << c.free / kMebibyte << " MiB free, " << c.threads << " threads";
    if (c.expectedSize != 0 && plan.threads > 0) {
      EXPECT_LE(plan.stackSize, c.expectedSize)
          << c.free / kMebibyte << " MiB free, " << c.threads << " threads";
      EXPECT_GE(plan.stackSize, c.expectedSize - kMebibyte)
          << c.free / kMebibyte << " MiB free, " << c.threads << " threads";
    }
  }
}

// A detached thread runs its body to its end, and its stack is given back
// once it has: starting and detaching many never adds up to more than a few
// stacks of address space.
TEST(LargeStackThreadTest, DetachedThreadsEndOnTheirOwnAndGiveTheirStacksBack) {
  constexpr std::size_t kStack = 64 * kMebibyte;
  const std::size_t before = MappedNow();
  for (int i = 0; i < 40; ++i) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto go = std::make_shared<std::atomic<bool>>(false);
    platform::LargeStackThread thread;
    ASSERT_TRUE(thread.Start(
        [ran, go] {
          WaitFor(*go);
          *ran = true;
        },
        kStack));
    thread.Detach();
    thread.Join();  // nothing: it is no longer this object's
    *go = true;
    WaitFor(*ran);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  platform::LargeStackThread().Detach();  // reclaims those that have ended
  EXPECT_LT(MappedNow(), before + 3 * kStack);
}
#endif

TEST(LargeStackThreadTest, DetachedBodyKeepsWhatItHolds) {
  std::atomic<bool> go = false;
  auto result = std::make_shared<std::atomic<int>>(0);
  {
    platform::LargeStackThread thread;
    auto held = std::make_shared<int>(42);
    ASSERT_TRUE(thread.Start(
        [held, result, &go] {
          WaitFor(go);
          *result = *held;
        },
        platform::kSmallestStackSize));
    thread.Detach();
  }  // the object is gone; the thread is not
  go = true;
  for (int waited = 0; *result == 0 && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(*result, 42);
  platform::LargeStackThread unstarted;
  unstarted.Detach();  // nothing to leave
}

}  // namespace
}  // namespace tarnwick
