// What every match requires, against the regex engine: the text chosen
// occurs in every match the engine finds (which is what lets the prefilter
// skip a line without changing any answer), and so does the character that
// the engine itself takes every match to hold. A few cases pin the choices
// that the speed of common searches rests on, and the patterns that must
// require nothing.
#include "search/required_text.h"

#include <pcre.h>

#include <random>

#include <gtest/gtest.h>

#include "common/fold_case.h"
#include "platform/utf8.h"
#include "search/pattern_matcher.h"
#include "search/required_text_scanner.h"
#include "support/random_input.h"
#include "support/shown_text.h"

namespace tarnwick {
namespace {

using testing::Shown;

Text Utf16(const std::string& utf8) {
  Text text;
  platform::utf8::Decode(utf8, platform::utf8::IllFormed::Replace, text);
  return text;
}

// A character the engine names: as the first of every match, or as one
// that every match holds.
std::optional<char16_t> EngineCharacter(const real_pcre16* compiled, int flagsWhat, int characterWhat) {
  int flags = 0;
  unsigned int character = 0;
  if (pcre16_fullinfo(compiled, nullptr, flagsWhat, &flags) != 0 || flags != 1) return std::nullopt;
  if (pcre16_fullinfo(compiled, nullptr, characterWhat, &character) != 0) return std::nullopt;
  return static_cast<char16_t>(character);
}

// ASCII letters in either case, as a caseless pattern matches them.
bool HoldsCaseless(TextView text, char16_t character) {
  for (const char16_t unit : text) {
    if (FoldedUnit(unit) == FoldedUnit(character)) return true;
  }
  return false;
}

struct Checked {
  int matches = 0;
  int matchesWithRequiredText = 0;
};

// Every match the engine finds in `line`, from each place its search moves
// on to: the required text of `pattern` (folded under -i, as the matcher
// folds it and the line) occurs in it, and so do the engine's first and
// required characters where they are ASCII. With \K the match may start
// after the text it required: then the line must hold it.
void ExpectInEveryMatch(const Text& given, bool caseFolded, const std::vector<Text>& lines, Checked& checked) {
  const Text pattern = caseFolded ? FoldCase(given) : given;
  PatternMatcher matcher(pattern);
  if (!matcher.Compiles()) return;
  const RequiredText required = RequiredInEveryMatch(pattern, caseFolded);
  const std::unique_ptr<RequiredTextScanner> scanner = RequiredTextScanner::For(required, caseFolded);
  const bool resetsStart = pattern.find(u"\\K") != Text::npos;
  const std::optional<char16_t> first =
      EngineCharacter(matcher.Compiled(), PCRE_INFO_FIRSTCHARACTERFLAGS, PCRE_INFO_FIRSTCHARACTER);
  const std::optional<char16_t> last =
      EngineCharacter(matcher.Compiled(), PCRE_INFO_REQUIREDCHARFLAGS, PCRE_INFO_REQUIREDCHAR);
  for (const Text& given_line : lines) {
    const Text line = caseFolded ? FoldCase(given_line) : given_line;
    std::size_t start = 0;
    for (int found = 0; found < 8 && start <= line.size(); ++found) {
      if (matcher.Search(line, static_cast<int>(start), PCRE_NOTEMPTY) < 0) break;
      const auto from = static_cast<std::size_t>(matcher.Offsets()[0]);
      const auto to = static_cast<std::size_t>(matcher.Offsets()[1]);
      const TextView match = resetsStart ? TextView(line) : TextView(line).substr(from, to - from);
      ++checked.matches;
      if (scanner) {
        ++checked.matchesWithRequiredText;
        ASSERT_TRUE(scanner->OccursIn(match))
            << "pattern " << Shown(pattern) << " line " << Shown(line) << " match " << Shown(match);
      }
      for (const std::optional<char16_t> character : {first, last}) {
        if (!resetsStart && character && *character < 0x80) {
          ASSERT_TRUE(HoldsCaseless(match, *character))
              << "engine's character " << static_cast<int>(*character) << " pattern " << Shown(pattern)
              << " match " << Shown(match);
        }
      }
      start = std::max(to, start + 1);
    }
  }
}

// Lines never hold CR or LF: they end lines.
Text WithoutLineEnds(Text line) {
  std::erase_if(line, [](char16_t unit) { return unit == u'\r' || unit == u'\n'; });
  return line;
}

// Lines that often hold a match: the pattern's own characters among random
// text, and random lines.
std::vector<Text> LinesFor(const Text& pattern, std::mt19937& random) {
  std::vector<Text> lines;
  for (int i = 0; i < 6; ++i) lines.push_back(WithoutLineEnds(testing::RandomUtf16Line(random, 10)));
  for (int i = 0; i < 6; ++i) {
    Text line;
    const int size = static_cast<int>(random() % 24);
    for (int j = 0; j < size && !pattern.empty(); ++j) {
      const char16_t unit = pattern[random() % pattern.size()];
      line += random() % 4 == 0 ? static_cast<char16_t>(u'0' + random() % 10) : unit;
    }
    lines.push_back(WithoutLineEnds(line));
  }
  return lines;
}

TEST(RequiredTextTest, OccursInEveryMatchOfRandomPatterns) {
  std::mt19937 random(7);
  Checked checked;
  for (int round = 0; round < 30000; ++round) {
    const std::string utf8 = round % 3 == 0   ? testing::RandomPattern(random)
                             : round % 3 == 1 ? testing::RandomGrammarPattern(random)
                                              : testing::RandomEdgePattern(random);
    const Text pattern = Utf16(utf8);
    const std::vector<Text> lines = LinesFor(pattern, random);
    for (const bool caseFolded : {false, true}) {
      ExpectInEveryMatch(pattern, caseFolded, lines, checked);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(checked.matchesWithRequiredText, 5000);
}

// Patterns whose text names what they require plainly, and patterns where
// a reading that missed what changes their meaning would require too much.
const char16_t* const kPatterns[] = {
    u"error",
    u"[a-z]+_t \\*[a-z]",
    u"TODO|FIXME",
    u"ab?cd",
    u"abc*",
    u"ab+c",
    u"ab{0,3}cde",
    u"ab{2}c",
    u"a{,2}",
    u"x(yz)*w",
    u"foo(?!bar)",
    u"[(]abc[)]de",
    u"[[:alpha:]]xyz[]a]w",
    u"\\x41BC",
    u"\\p{Lu}x\\pLyy",
    u"\\.\\*\\\\",
    u"caf\u00E9s",
    u"\\b[0-9]{4,}\\b",
    u"\\d\\d+[0-9]",
    u"x[a-c]{2}",
    u"\\s\\s",
    u"(?i)abc",
    u"ab(?i)c",
    u"(?x) a b",
    u"\\Qa.b\\E",
    u"abc;\\E*x",
    u"a|",
    u"x*",
    u"\\d?\\d*",
    u"[\u00E90-9]{5}",
    u"\\d{3}|x",
    u"abc\\Kdef",
    u"(?<=abc)def",
};

TEST(RequiredTextTest, OccursInEveryMatchOfTheTable) {
  std::mt19937 random(3);
  Checked checked;
  for (const char16_t* pattern : kPatterns) {
    std::vector<Text> lines = LinesFor(pattern, random);
    for (const char16_t* line : {u"ABC", u"abcdef", u"ab", u"x a b", u"1234", u"a.b", u"abc;;;x", u"TODO"}) {
      lines.emplace_back(line);
    }
    for (const bool caseFolded : {false, true}) ExpectInEveryMatch(pattern, caseFolded, lines, checked);
  }
  EXPECT_GT(checked.matches, 100);
}

using Literals = std::vector<std::string>;

// What common searches are fast by: a literal (or a set of them) looked for
// with memchr, a run of digits; a plain-text pattern answered without the
// engine.
TEST(RequiredTextTest, CommonPatternsRequireTheirText) {
  EXPECT_EQ(RequiredInEveryMatch(u"error", false).literals, Literals{"error"});
  EXPECT_EQ(RequiredInEveryMatch(u"TODO|FIXME", false).literals, (Literals{"FIXME", "TODO"}));
  EXPECT_EQ(RequiredInEveryMatch(u"[a-z]+_t \\*[a-z]", false).literals, Literals{"_t *"});
  EXPECT_EQ(RequiredInEveryMatch(u"todo", true).literals, Literals{"todo"});
  for (const char16_t* pattern : {u"\\b[0-9]{4,}\\b", u"\\d{4}"}) {
    const RequiredText required = RequiredInEveryMatch(pattern, false);
    EXPECT_EQ(required.classRunLength, 4u) << Shown(pattern);
    EXPECT_EQ(required.classMembers.count(), 10u) << Shown(pattern);
  }
}

TEST(RequiredTextTest, OnlyPlainTextIsAPatternThatIsItsLiteral) {
  for (const char16_t* pattern : {u"const", u"a b-c_d: 'x' <y> = z#]}", u"-->"}) {
    EXPECT_TRUE(RequiredInEveryMatch(pattern, false).patternIsLiteral) << Shown(pattern);
  }
  for (const char16_t* pattern :
       {u"con.st", u"const$", u"\\.const", u"const?", u"a|b", u"(const)", u"x{2}y"}) {
    EXPECT_FALSE(RequiredInEveryMatch(pattern, false).patternIsLiteral) << Shown(pattern);
  }
}

// Each of these would require text that some match lacks, were what changes
// its meaning missed: options, extended mode, \E, an empty alternative,
// atoms that may not stand.
TEST(RequiredTextTest, RequiresNothingWhereAMatchMayLackIt) {
  for (const char16_t* pattern : {u"(?i)abc", u"ab(?i)c", u"(?x) a b", u"abc;\\E*x", u"a|", u"x*", u"a(b",
                                  u"\\d?\\d*", u"[^0-9]{5}", u"[\u00E90-9]{5}", u"\\d{3}|x", u"\\w+", u""}) {
    EXPECT_FALSE(RequiredInEveryMatch(pattern, false).Known()) << Shown(pattern);
  }
}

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
