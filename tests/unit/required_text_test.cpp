/*
 * Checks what RequiredInEveryMatch finds in a pattern, and the scanners that look for such
 * findings in text. Table rows cover its three results: literals of which each match holds one, a
 * flag for patterns that are plain text, and a run of characters from one ASCII class. The last
 * test takes no pattern: it builds both scanners by hand and compares them with a naive search
 * over random text.
 */
#include "search/required_text.h"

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
  // The false turns off case folding, the flag that the class run rows further down vary.
  const RequiredText required = RequiredInEveryMatch(GetParam().pattern, false);
  // Here the absence of literals is an empty vector, so it is turned into nullopt to let the rows
  // say kNone.
  EXPECT_EQ(required.literals.empty() ? Literals() : Literals(required.literals), GetParam().literals);
}

TEST(RequiredLiteralsTest, OnlyPlainTextIsAPatternThatIsItsLiteral) {
  for (const char16_t* pattern : {u"const", u"a b-c_d: 'x' <y> = z#]}", u"-->"}) {
    EXPECT_TRUE(RequiredInEveryMatch(pattern, false).patternIsLiteral);
  }
  for (const char16_t* pattern : {u"con.st", u"const$", u"\\.const", u"const?", u"a|b", u"(const)", u"x{2}y"}) {
    EXPECT_FALSE(RequiredInEveryMatch(pattern, false).patternIsLiteral);
  }
}

const Literals kNone = std::nullopt;

// A ] that comes first in a class is a member, so []a] is one class and the w after it stands
// outside. The escape \x41 ends a run instead of adding its letter, hence BC and not ABC.
INSTANTIATE_TEST_SUITE_P(
    Table, RequiredLiteralsTest,
    ::testing::Values(
        LiteralCase{u"error", Literals{{"error"}}},
        LiteralCase{u"[a-z]+_t \\*[a-z]", Literals{{"_t *"}}},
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
        LiteralCase{u"[[:alpha:]]xyz[]a]w", Literals{{"xyz"}}},
        LiteralCase{u"\\x41BC", Literals{{"BC"}}},
        LiteralCase{u"\\x{41}BC", Literals{{"BC"}}},
        LiteralCase{u"\\p{Lu}x\\pLyy", Literals{{"yy"}}},
        LiteralCase{u"\\.\\*\\\\", Literals{{".*\\"}}},
        LiteralCase{u"caf\u00E9s", Literals{{"caf"}}},
        LiteralCase{u"a|", kNone},
        LiteralCase{u"(?i)abc", kNone},
        LiteralCase{u"ab(?i)c", kNone},
        LiteralCase{u"(?x) a b", kNone},
        LiteralCase{u"(*CR)abc", kNone},
        LiteralCase{u"\\Qa.b\\E", kNone},
        LiteralCase{u"abc;\\E*x", kNone},  // the * repeats the ;
        LiteralCase{u"(?#comment)abc", kNone},
        LiteralCase{u"x*", kNone},
        LiteralCase{u"a(b", kNone},
        LiteralCase{u"", kNone}));

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

struct ClassRunCase {
  const char16_t* pattern;
  // Whether the pattern is to match without regard to case; then [a-c] must give the capitals too.
  bool caseFolded;
  const char* members;  // every member, in ascending order
  // The least number of adjacent members in every match; 0, with no members, when no run is known.
  std::size_t length;
};

class ClassRunTest : public ::testing::TestWithParam<ClassRunCase> {};

// Literals must be empty in these rows, even for \d\.\d+ms, which holds ms: there the run of a
// single digit is expected in place of the short literal.
TEST_P(ClassRunTest, RunOfOneClassInEveryMatch) {
  const RequiredText required = RequiredInEveryMatch(GetParam().pattern, GetParam().caseFolded);
  EXPECT_TRUE(required.literals.empty());
  std::string members;
  for (int c = 0; c < 128; ++c) {
    if (required.classMembers.test(static_cast<std::size_t>(c))) members += static_cast<char>(c);
  }
  EXPECT_EQ(members, GetParam().members);
  EXPECT_EQ(required.classRunLength, GetParam().length);
}

// Neighbouring items with the same members add up their least counts: \d\d+[0-9] gives 1 + 1 + 1 =
// 3, while the dot in \d\.\d+ms keeps its digits apart and leaves 1. Optional items count 0, so
// \d?\d* has no run. The members expected for \s leave out the carriage return and the line feed.
INSTANTIATE_TEST_SUITE_P(
    Table, ClassRunTest,
    ::testing::Values(ClassRunCase{u"\\b[0-9]{4,}\\b", false, "0123456789", 4},
                      ClassRunCase{u"\\d\\d+[0-9]", false, "0123456789", 3},
                      ClassRunCase{u"\\d\\.\\d+ms", false, "0123456789", 1},
                      ClassRunCase{u"x[a-c]{2}", false, "abc", 2},
                      ClassRunCase{u"[a-c]{2}", true, "ABCabc", 2},
                      ClassRunCase{u"\\s\\s", false, "\t\v\f ", 2},
                      ClassRunCase{u"[^0-9]{5}", false, "", 0},
                      ClassRunCase{u"[\u00E90-9]{5}", false, "", 0},
                      ClassRunCase{u"[[:digit:]]{5}", false, "", 0},
                      ClassRunCase{u"\\d{3}|x", false, "", 0},
                      ClassRunCase{u"\\d?\\d*", false, "", 0},
                      ClassRunCase{u"\\w+", false, "", 0}));

}  // namespace
}  // namespace tarnwick

#include <random>

#include "search/required_text_scanner.h"

namespace tarnwick {
namespace {

// The scanners skip most of the text: they must find what a plain scan finds.
TEST(RequiredTextScannerTest, FindsTheFirstPlaceAPlainScanFinds) {
  // The fixed seed makes a failing round come up again on the next run.
  std::mt19937 random(42);
  std::bitset<128> digits;
  for (char c = '0'; c <= '9'; ++c) digits.set(static_cast<std::size_t>(c));
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int size = static_cast<int>(random() % 80);
    // Four of the ten characters are digits, so runs of one to four digits turn up often, as do
    // near misses.
    for (int i = 0; i < size; ++i) text += "0123abAB\n_"[random() % 10];
    // The start may equal the size of the text, where nothing is left and both scanners must
    // return npos.
    const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    const std::size_t length = 1 + random() % 4;

    ClassRunScanner runs(digits, length);
    std::size_t expected = std::string::npos;
    for (std::size_t at = from; at + length <= text.size() && expected == std::string::npos; ++at) {
      const std::string_view run = std::string_view(text).substr(at, length);
      if (run.find_first_not_of("0123456789") == std::string_view::npos) expected = at;
    }
    ASSERT_EQ(runs.FindIn(text, from), expected) << text << " from " << from << " length " << length;

    // Common bytes (searched two at a time) and a rare capital (searched alone).
    const bool ignoreCase = random() % 2 == 0;
    // With ignoreCase the needles are in lower case, because the plain scan below folds only the
    // text before it compares.
    const std::vector<std::string> needles = ignoreCase ? std::vector<std::string>{"ab", "b_", "a0b"}
                                                        : std::vector<std::string>{"ab", "b_", "A0B"};
    LiteralScanner literals(needles, ignoreCase);
    std::size_t first = std::string::npos;
    for (std::size_t at = from; at < text.size() && first == std::string::npos; ++at) {
      for (const std::string& needle : needles) {
        // Near the end substr returns fewer characters than the needle has, so the comparison
        // fails without a bounds check.
        std::string part = text.substr(at, needle.size());
        if (ignoreCase) {
          for (char& c : part) c = static_cast<char>(std::tolower(c));
        }
        if (part == needle) first = at;
      }
    }
    ASSERT_EQ(literals.FindIn(text, from), first) << text << " from " << from;
  }
}

}  // namespace
}  // namespace tarnwick
