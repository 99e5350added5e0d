#include "driver/required_literals.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

using Literals = std::optional<std::vector<std::string>>;

struct LiteralCase {
  const char16_t* pattern;
  Literals literals;
};

class RequiredLiteralsTest : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(RequiredLiteralsTest, EveryMatchHoldsOneOfThem) {
  EXPECT_EQ(RequiredLiterals(GetParam().pattern), GetParam().literals);
}

// No list at all, which differs from a list that is empty; a pattern such as x* can match without
// holding any fixed text.
const Literals kNone = std::nullopt;

// In ab?cd the b may be absent, which splits the text into a and cd, and the longer one is
// expected. In ab+c the run stops after the b, since more b's may come before the c. When pieces
// tie, as x and w do in x(yz)*w, the first is expected.
INSTANTIATE_TEST_SUITE_P(
    Table, RequiredLiteralsTest,
    ::testing::Values(
        LiteralCase{u"error", Literals{{"error"}}},
        LiteralCase{u"[a-z]+_t \\*[a-z]", Literals{{"_t *"}}},
        LiteralCase{u"\\b[0-9]{4,}\\b", kNone},
        LiteralCase{u"TODO|FIXME", Literals{{"FIXME", "TODO"}}},
        LiteralCase{u"ab?cd", Literals{{"cd"}}},
        LiteralCase{u"abc*", Literals{{"ab"}}},
        LiteralCase{u"ab+c", Literals{{"ab"}}},
        LiteralCase{u"ab{0,3}cde", Literals{{"cde"}}},
        LiteralCase{u"ab{2}c", Literals{{"ab"}}},
        LiteralCase{u"a{,2}", Literals{{"a{,2}"}}},  // not a quantifier: literal braces
        LiteralCase{u"x(yz)*w", Literals{{"x"}}},
        LiteralCase{u"foo(?!bar)", Literals{{"foo"}}},
        LiteralCase{u"[(]abc[)]de", Literals{{"abc"}}},
        LiteralCase{u"[[:alpha:]]xy[]a]z", Literals{{"xy"}}},
        LiteralCase{u"\\x41BC", Literals{{"BC"}}},
        LiteralCase{u"\\x{41}BC", Literals{{"BC"}}},
        LiteralCase{u"\\p{Lu}x\\pLyy", Literals{{"yy"}}},
        LiteralCase{u"\\d\\.\\d+ms", Literals{{"ms"}}},
        LiteralCase{u"\\.\\*\\\\", Literals{{".*\\"}}},
        LiteralCase{u"caf\u00E9s", Literals{{"caf"}}},
        LiteralCase{u"a|", kNone},
        LiteralCase{u"(?i)abc", kNone},
        LiteralCase{u"ab(?i)c", kNone},
        LiteralCase{u"(?x) a b", kNone},
        LiteralCase{u"(*CR)abc", kNone},
        LiteralCase{u"\\Qa.b\\E", kNone},
        LiteralCase{u"(?#comment)abc", kNone},
        LiteralCase{u"x*", kNone},
        LiteralCase{u"a(b", kNone},
        LiteralCase{u"", kNone}));

}  // namespace
}  // namespace tarnwick
