// Workers that cannot get memory: this program's allocation function fails
// on demand, on every thread but the test's own, which is the run's writing
// thread. The run goes on with the workers that still can, down to none,
// and writes exactly what one file after another writes, also where a
// worker's output is partly written when its memory runs out.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/reference_search.h"
#include "support/in_process_run.h"
#include "support/temp_tree.h"

namespace {

// Allocations on other threads before one fails; negative: none fails.
// Where not `onlyOnce`, every allocation on them fails from then on.
std::atomic<long> allocationsLeft{-1};
std::atomic<bool> onlyOnce{false};
std::atomic<bool> failingFromNowOn{false};
thread_local bool onTestThread = false;

bool FailsNow() {
  if (onTestThread) return false;
  if (failingFromNowOn) return true;
  if (allocationsLeft.load() < 0 || allocationsLeft.fetch_sub(1) != 0) return false;
  if (onlyOnce) {
    allocationsLeft = -1;
  } else {
    failingFromNowOn = true;
  }
  return true;
}

}  // namespace

// GCC takes the free of memory that this very operator new got from malloc
// for a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (FailsNow()) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }

namespace tarnwick {
namespace {

using testing::Argument;

TEST(WorkerMemoryTest, RunGoesOnWithoutTheWorkersThatRunOut) {
  onTestThread = true;
  testing::TempDirectory tree;
  std::string large;
  for (int line = 0; large.size() < (48 << 10); ++line)
    large += "line " + std::to_string(line) + " of many\n";
  tree.Write("a.txt", large);
  for (int f = 0; f < 12; ++f) tree.Write("b" + std::to_string(f) + ".txt", "of one\nnone\n");
  tree.Write("c.txt", large);
  // Cut into pieces whose output is several blocks: a worker can run out of
  // memory after some of it is written.
  std::string larger;
  while (larger.size() < (600 << 10)) larger += large;
  tree.Write("d.txt", larger);
  // With the UTF-8 mark: its pieces are checked before any of it is written.
  tree.Write("e.txt", "\xEF\xBB\xBF" + larger);
  for (const char* option : {"-v", "-c", "-i"}) {
    const std::vector<Text> arguments = {Argument(option), Argument("of"), Argument(tree.PathOf("*.txt"))};
    reference::ReferenceSearch reference;
    const testing::InProcessOutcome expected = testing::RunInProcess({.arguments = arguments}, &reference);
    for (long left = 0; left < 3000; left += 17) {
      for (const bool once : {true, false}) {
        onlyOnce = once;
        allocationsLeft = left;
        const testing::InProcessOutcome outcome = testing::RunInProcess(
            {.arguments = arguments,
             .bounds = {
                 .workers = 3, .pieceSize = 128 << 10, .mostWaitingBytes = 256 << 10, .mostSlotsAhead = 4}});
        allocationsLeft = -1;
        failingFromNowOn = false;
        // Not compared by gtest, whose diff of outputs this large needs
        // gigabytes: where they part, and what stands there.
        const auto parted = std::mismatch(outcome.output.begin(), outcome.output.end(),
                                          expected.output.begin(), expected.output.end());
        const std::size_t at = static_cast<std::size_t>(parted.first - outcome.output.begin());
        ASSERT_TRUE(outcome.output == expected.output)
            << option << ", failing after " << left << (once ? " once" : "") << ": " << outcome.output.size()
            << " bytes against " << expected.output.size() << ", parting at " << at << ": "
            << ::testing::PrintToString(outcome.output.substr(at > 60 ? at - 60 : 0, 160)) << " against "
            << ::testing::PrintToString(expected.output.substr(at > 60 ? at - 60 : 0, 160));
        ASSERT_EQ(outcome.status, 0) << outcome.report;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
