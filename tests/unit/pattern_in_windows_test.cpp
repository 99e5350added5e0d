// What a search in windows refuses, read from the pattern's tokens: exactly
// where they are certain, erring towards refusing inside classes and
// escapes and wherever they are read roughly.
#include "search/pattern_in_windows.h"

#include <gtest/gtest.h>

#include "support/shown_text.h"

namespace tarnwick {
namespace {

using testing::Shown;

TEST(PatternInWindowsTest, RefusedWhereATokenMayBeWhatWindowsCannotDecide) {
  for (const char16_t* pattern : {u"[\\G]", u"x[\\C]", u"(?m)[^a]", u"(?m)\\p{^L}", u"(*MARK:\\G)a",
                                  u"\\Q\\G\\E", u"(?#\\C)a", u"(?x)\\G", u"[(*COMMIT)]", u"a(?m:b)|^c"}) {
    PatternMatcher matcher(pattern);
    EXPECT_FALSE(ReadPatternForWindows(matcher)) << Shown(pattern);
  }
  for (const char16_t* pattern : {u"[a^]", u"\\p{^L}", u"(?i)a(?s:b)", u"(*MARK:m)a", u"\\\\G"}) {
    PatternMatcher matcher(pattern);
    EXPECT_TRUE(ReadPatternForWindows(matcher)) << Shown(pattern);
  }
}

// Each lookbehind adds the longest one's length (two units a character) to
// the context kept; a \K, to how far before its search a match may start.
TEST(PatternInWindowsTest, ContextForLookbehinds) {
  PatternMatcher none(u"ab");
  PatternMatcher one(u"(?<=abc)d");
  PatternMatcher nested(u"(?<=a(?<!bc))\\Kd");
  const std::size_t base = ReadPatternForWindows(none)->contextUnits;
  EXPECT_EQ(ReadPatternForWindows(one)->contextUnits, base + 2 * 3);
  // Two lookbehinds, the longer two characters long.
  EXPECT_EQ(ReadPatternForWindows(nested)->contextUnits, base + 2 * 2 * 2);
  EXPECT_EQ(ReadPatternForWindows(nested)->matchStartReachUnits, 2 * 2 * 2u);
  EXPECT_EQ(ReadPatternForWindows(one)->matchStartReachUnits, 0u);
}

}  // namespace
}  // namespace tarnwick
