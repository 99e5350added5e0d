// The processors that the process may use follow its affinity mask.
#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <sched.h>
#endif

#include "platform/platform.h"

namespace tarnwick {
namespace {

#ifndef _WIN32
// On a thread of its own, whose mask the test may narrow: one CPU, two, all.
TEST(UsableProcessorCountTest, FollowsTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int allowed = CPU_COUNT(&all);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) cpus.push_back(cpu);
  }
  EXPECT_LE(platform::UsableProcessorCount(), static_cast<unsigned>(allowed));
  std::thread([&] {
    for (const std::size_t wanted : {std::size_t{1}, std::size_t{2}}) {
      if (wanted > cpus.size()) break;
      cpu_set_t narrow;
      CPU_ZERO(&narrow);
      for (std::size_t i = 0; i < wanted; ++i) CPU_SET(cpus[i], &narrow);
      ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
      EXPECT_EQ(platform::UsableProcessorCount(), wanted);
    }
  }).join();
}
#endif

TEST(UsableProcessorCountTest, AtLeastOne) { EXPECT_GE(platform::UsableProcessorCount(), 1u); }

}  // namespace
}  // namespace tarnwick
