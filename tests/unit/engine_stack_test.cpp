// The regex engine running out of stack in the middle of its work, at every
// depth: glibc's heap statistics show that nothing is left behind.
#include <alloca.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>
#include <vector>

#include "search/pattern_matcher.h"
#include "platform/platform.h"

namespace tarnwick {
namespace {

// Runs `body` `depth` bytes further down the stack than it would run.
[[gnu::noinline]] void RunDeeper(std::size_t depth, const std::function<void()>& body) {
  auto* padding = static_cast<volatile char*>(alloca(depth + 1));
  padding[0] = 0;
  body();
  padding[depth] = 0;
}

std::size_t AllocatedBytes() { return mallinfo2().uordblks; }

// Each level of a nested recursion holds a block of the engine's memory.
// Where the stack runs out in the middle of the engine's work, wherever that
// is, the search has no match, leaves no block allocated and the allocator
// usable: the next search works as usual.
TEST(PatternMatcherTest, SearchThatOutgrowsTheStackLeavesNothingBehind) {
  const Text deep(40'000, u'a');
  std::vector<bool> outgrown;
  std::vector<bool> next;
  std::size_t before = 0;
  std::size_t after = 0;
  platform::RunOnLargeStack(
      [&] {
        PatternMatcher nested(u"(a(?1)?)(?=c)");
        PatternMatcher plain(u"b");
        nested.Prepare();
        plain.Prepare();
        before = AllocatedBytes();
        for (std::size_t depth = 0; depth < 16 * 208; depth += 208) {
          RunDeeper(depth, [&] { outgrown.push_back(nested.HasMatch(deep)); });
          next.push_back(plain.HasMatch(u"abc"));
        }
        after = AllocatedBytes();
      },
      std::size_t{16} << 20);
  EXPECT_EQ(outgrown, std::vector<bool>(16, false));
  EXPECT_EQ(next, std::vector<bool>(16, true));
  // Within a few blocks of what it was (a sanitizer's allocator counts
  // nothing here; its leak check at exit covers the same).
  EXPECT_LT(after, before + 64 * 1024);
}

}  // namespace
}  // namespace tarnwick
