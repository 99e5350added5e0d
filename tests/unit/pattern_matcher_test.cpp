#include "search/pattern_matcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/errors.h"
#include "platform/platform.h"
#include "reference/reference_search.h"
#include "support/case_name.h"
#include "support/raises_error.h"

namespace tarnwick {
namespace {

struct MatchCase {
  const char16_t* pattern;
  Text line;
  std::int32_t count;
};

class PatternMatcherTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatcherTest, CountsAndFirstSearchAgree) {
  PatternMatcher matcher(GetParam().pattern);
  EXPECT_EQ(reference::CountMatches(matcher, GetParam().line), GetParam().count);
  EXPECT_EQ(matcher.HasMatch(GetParam().line), GetParam().count > 0);
}

Text Groups(int count) {
  Text pattern;
  for (int i = 0; i < count; ++i) pattern += u"(a)";
  return pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternMatcherTest,
    ::testing::Values(MatchCase{u"a", u"banana", 3}, MatchCase{u"x*", u"axxbx", 2},
                      MatchCase{u"x*", u"abc", 0}, MatchCase{u"^", u"abc", 0}, MatchCase{u"^$", u"", 0},
                      MatchCase{u"a.b", u"a\fb", 0}, MatchCase{u"a.b", u"a\u2028b", 0},
                      MatchCase{u"a.b", u"a\U0001F600b", 1}, MatchCase{u"c$", u"abc\f", 1},
                      MatchCase{u"c$", u"abc\u0085", 1}, MatchCase{u"c$", u"abc\fx", 0},
                      MatchCase{u"\\w", u"\u00E9", 0}, MatchCase{u"\\d", u"\u0663", 0},
                      MatchCase{u"[[:alpha:]]", u"\u00E9", 0}, MatchCase{u"(?i)abc", u"xABCx", 1},
                      MatchCase{u"abc", u"xABCx", 0}, MatchCase{u"(?<=a)b", u"ab ab", 2},
                      MatchCase{u"a(?=b\\K)", u"ab", 1},                 // a match that ends before it starts
                      MatchCase{u"x", Text{u'x', char16_t(0xD800)}, 0},  // ill-formed UTF-16 line
                      MatchCase{u"(a+)+$", Text(40, u'a') + u"b", 0}),
    [](const ::testing::TestParamInfo<MatchCase>& param) {
      const MatchCase& c = param.param;
      return tarnwick::testing::CaseName({c.pattern, c.line});
    });  // match limit reached

TEST(PatternMatcherTest, HundredGroupsOverflowTheOffsetVector) {
  PatternMatcher under(Groups(99));
  EXPECT_EQ(reference::CountMatches(under, Text(99, u'a')), 1);
  PatternMatcher over(Groups(100));
  EXPECT_EQ(reference::CountMatches(over, Text(100, u'a')), 0);
  EXPECT_FALSE(over.HasMatch(Text(100, u'a')));
}

// Runs `body` about `bytes` further down the stack than it would run.
[[gnu::noinline]] void RunBelow(std::size_t bytes, const std::function<void()>& body) {
  volatile char padding[64 * 1024];
  padding[0] = 0;
  if (bytes > sizeof padding) {
    RunBelow(bytes - sizeof padding, body);
  } else {
    body();
  }
  padding[sizeof padding - 1] = 0;
}

// A search may recurse only as deep as the stack left below it holds, also
// where most of the stack is already taken: deeper, it ends as a search that
// reached the engine's limits (no match), and the next search works as usual.
// A subroutine call holds a block of the engine's memory at each level; the
// engine frees them when it gives up (the sanitizer build's leak check sees
// any it would not).
TEST(PatternMatcherTest, RecursionStaysWithinTheStackLeft) {
  struct DeepCase {
    const char16_t* pattern;
    std::size_t deepLength;
  };
  const DeepCase cases[] = {{u"(a|b)*c", 400'000}, {u"(a(?1)?)c", 40'000}};
  for (const std::size_t taken : {std::size_t{0}, std::size_t{12} << 20}) {
    for (const DeepCase& c : cases) {
      bool deep = true;
      bool shallow = false;
      platform::RunOnLargeStack(
          [&] {
            RunBelow(taken, [&] {
              PatternMatcher matcher(c.pattern);
              deep = matcher.HasMatch(Text(c.deepLength, u'a') + u"c");
              shallow = matcher.HasMatch(Text(200, u'a') + u"c");
            });
          },
          std::size_t{16} << 20);
      EXPECT_FALSE(deep) << "with " << taken << " bytes of stack taken";
      EXPECT_TRUE(shallow) << "with " << taken << " bytes of stack taken";
    }
  }
}

struct RejectCase {
  const char16_t* pattern;
  const char16_t* message;
};

class PatternRejectTest : public ::testing::TestWithParam<RejectCase> {};

TEST_P(PatternRejectTest, ReportedWhenAsked) {
  PatternMatcher matcher(GetParam().pattern);  // making it never fails
  EXPECT_FALSE(matcher.Compiles());
  EXPECT_FALSE(matcher.HasMatch(u"line"));
  EXPECT_TRUE(testing::RaisesError(ErrorKind::ERegularExpressionError, GetParam().message,
                                   [&] { matcher.RaisePatternError(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PatternRejectTest,
    ::testing::Values(
        RejectCase{u"", u"A regular expression specified in RegEx is required"},
        RejectCase{u"a(b", u"Error in regular expression at offset 3: missing )"},
        RejectCase{u"*", u"Error in regular expression at offset 0: nothing to repeat"},
        RejectCase{u"[a",
                   u"Error in regular expression at offset 2: missing terminating ] for character class"},
        RejectCase{u"a\xDC80", u"Error in regular expression at offset 1: invalid UTF-16 string"}),
    [](const ::testing::TestParamInfo<RejectCase>& param) {
      const RejectCase& c = param.param;
      return tarnwick::testing::CaseName({c.pattern});
    });

}  // namespace
}  // namespace tarnwick
