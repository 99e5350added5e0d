// The engine is the one whose behaviour the program reproduces, and it still
// behaves so.
#include "search/pcre_internals.h"

#include <pcre.h>

#include <gtest/gtest.h>

#include "search/pattern_matcher.h"

namespace tarnwick {
namespace {

// Fails on a build with another engine: the items of pcre_internals.h must
// then be read again from its source before the paths that rest on them
// are taken again.
TEST(PcreInternalsTest, TheEngineIsTheVersionTheItemsWereReadFrom) {
  EXPECT_TRUE(pcre_internals::EngineIsTheOneReadFrom()) << "the engine is " << pcre_internals::EngineVersion();
}

TEST(PcreInternalsTest, VersionsAreToldByTheirNumberAlone) {
  EXPECT_TRUE(pcre_internals::IsVersionReadFrom("8.39 2016-06-14"));
  EXPECT_TRUE(pcre_internals::IsVersionReadFrom("8.39"));
  EXPECT_FALSE(pcre_internals::IsVersionReadFrom("8.390 2020-01-01"));
  EXPECT_FALSE(pcre_internals::IsVersionReadFrom("8.45 2021-06-15"));
  EXPECT_FALSE(pcre_internals::IsVersionReadFrom(""));
}

// The required character is looked for only where fewer than the range's
// units are left, and that look is wrong for this pattern.
TEST(PcreInternalsTest, RequiredCharacterRange) {
  PatternMatcher matcher(u"(?=\\x0b)(?:(?<!x)|\\W)\\x0b");
  const Text nearEnd = u"\x0b" + Text(kRequiredCharacterRange - 2, u'y');
  const Text farFromEnd = u"\x0b" + Text(kRequiredCharacterRange, u'y');
  EXPECT_FALSE(matcher.HasMatch(nearEnd));
  EXPECT_TRUE(matcher.HasMatch(farFromEnd));
}

// What the windows take the flag value 2 to mean for these patterns.
TEST(PcreInternalsTest, PatternsThatStartOnlyAfterNewlines) {
  for (const char16_t* pattern : {u"(?m)^a", u".*a", u".*a|(?m)^b"}) {
    PatternMatcher matcher(pattern);
    int flags = 0;
    ASSERT_EQ(pcre16_fullinfo(matcher.Compiled(), nullptr, PCRE_INFO_FIRSTCHARACTERFLAGS, &flags), 0);
    EXPECT_EQ(flags, 2);
  }
}

}  // namespace
}  // namespace tarnwick
