/*
 * Checks MatchesWildcard against a table of names and patterns: the pattern must cover the whole
 * name, and case matters.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace tarnwick::platform {
namespace {

struct WildcardCase {
  const char16_t* name;
  const char16_t* wildcard;
  bool matches;
};

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTest, Matches) {
  EXPECT_EQ(MatchesWildcard(GetParam().name, GetParam().wildcard), GetParam().matches)
      << std::string(GetParam().name, GetParam().name + std::char_traits<char16_t>::length(GetParam().name));
}

// A star may take nothing, and a question mark takes one whole character, even a surrogate pair.
// Brackets are literal. In "abcabc" the second star of *b*c has to reach past the first "c" to end
// on the last one. The row of many stars makes a matcher that retries every split very slow.
INSTANTIATE_TEST_SUITE_P(
    Table, WildcardTest,
    ::testing::Values(WildcardCase{u"a.txt", u"*.txt", true}, WildcardCase{u".txt", u"*.txt", true},
                      WildcardCase{u".hidden", u"*", true}, WildcardCase{u"a.TXT", u"*.txt", false},
                      WildcardCase{u"a.txt.bak", u"*.txt", false}, WildcardCase{u"ab", u"a?", true},
                      WildcardCase{u"a", u"a?", false}, WildcardCase{u"a\U0001F600", u"a?", true},
                      WildcardCase{u"abcabc", u"*b*c", true}, WildcardCase{u"abcab", u"*b*c", false},
                      WildcardCase{u"x", u"***", true}, WildcardCase{u"[a]", u"[a]", true},
                      WildcardCase{u"a", u"[a]", false}, WildcardCase{u"exact", u"exact", true},
                      WildcardCase{u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", u"*a*a*a*a*a*a*a*a*c", false}),
    [](const ::testing::TestParamInfo<WildcardCase>& param) {
      const WildcardCase& c = param.param;
      // Both strings are needed for a unique name: "a" is tested against two patterns.
      return tarnwick::testing::CaseName({c.name, c.wildcard});
    });

}  // namespace
}  // namespace tarnwick::platform
