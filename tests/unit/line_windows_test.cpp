// A line searched in windows against HasMatch on the whole line: tiny
// windows and parts of every size, so that every edge of a window meets
// every part of the pattern and the line.
// TARNWICK_DIFFERENTIAL_CASES sets how many random cases run.
#include "search/line_windows.h"

#include <gtest/gtest.h>
#include <pcre.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/fold_case.h"
#include "platform/utf8.h"
#include "search/match_lead.h"
#include "support/case_name.h"
#include "support/random_input.h"
#include "support/shown_text.h"

namespace tarnwick {
namespace {

using Outcome = LineWindows::Outcome;
using Utf16 = PatternMatcher::Utf16;

Text Utf16Of(const std::string& utf8) {
  Text text;
  platform::utf8::Decode(utf8, platform::utf8::IllFormed::Replace, text);
  return text;
}

using testing::Shown;

struct Layout {
  std::size_t window;
  std::vector<std::size_t> parts;  // sizes taken in turn, over and over
  Utf16 validity = Utf16::Unchecked;
};

struct Answers {
  bool atEnd;
  Outcome early;                 // the first answer Add gave, NeedMore if none
  std::size_t unitsBeforeEarly;  // how much of the line Add had taken by then
};

// The line handed over in parts, and the answer at its end. An answer given
// early must stay, End() must agree with it, and a line that is not known to
// be well-formed must not be said to match before its end.
Answers WindowedAnswers(PatternMatcher& matcher, TextView line, const Layout& layout) {
  LineWindows windows(matcher, layout.window);
  windows.Begin(layout.validity);
  Outcome early = Outcome::NeedMore;
  std::size_t unitsBeforeEarly = 0;
  std::size_t at = 0;
  for (std::size_t part = 0; at < line.size(); ++part) {
    const std::size_t size = std::min(layout.parts[part % layout.parts.size()], line.size() - at);
    const Outcome outcome = windows.Add(line.substr(at, size));
    at += size;
    if (early == Outcome::NeedMore) {
      early = outcome;
      unitsBeforeEarly = at;
    } else {
      EXPECT_EQ(outcome, early) << "an answer changed";
    }
  }
  const bool answer = windows.End();
  if (early != Outcome::NeedMore) {
    EXPECT_EQ(answer, early == Outcome::Match) << "End() differs";
  }
  if (layout.validity == Utf16::Unchecked) {
    EXPECT_NE(early, Outcome::Match) << "matched before the check";
  }
  return {answer, early, unitsBeforeEarly};
}

bool WindowedAnswer(PatternMatcher& matcher, TextView line, const Layout& layout) {
  return WindowedAnswers(matcher, line, layout).atEnd;
}

const std::vector<Layout> kLayouts = {
    {1, {1}},       {1, {3}}, {2, {1}},       {2, {2, 5}}, {3, {1, 2}}, {3, {4}},  {4, {1}},
    {5, {3, 1, 7}}, {6, {2}}, {7, {1, 0, 4}}, {8, {8}},    {8, {64}},   {64, {1}},
};

// Every layout, the line well-formed or not known to be, answers as the
// engine does on the whole line.
void ExpectEveryLayoutAnswersAsTheWholeLine(PatternMatcher& matcher, TextView line, const std::string& context) {
  const bool whole = matcher.HasMatch(line);
  for (Layout layout : kLayouts) {
    for (const Utf16 validity : {Utf16::Unchecked, Utf16::WellFormed}) {
      if (validity == Utf16::WellFormed && !IsWellFormedUtf16(line)) continue;
      layout.validity = validity;
      EXPECT_EQ(WindowedAnswer(matcher, line, layout), whole)
          << context << " window " << layout.window << " first part " << layout.parts[0] << " line "
          << Shown(line);
    }
  }
}

// Windows of 1 to 8 units, a few parts of up to 9 and a last of 1 to 4, and
// a line known to be well-formed now and then.
Layout RandomLayout(std::mt19937& random, TextView line) {
  Layout layout{1 + random() % 8, {}};
  const std::size_t sizes = 1 + random() % 3;
  for (std::size_t i = 0; i < sizes; ++i) layout.parts.push_back(random() % 10);
  layout.parts.push_back(1 + random() % 4);
  if (IsWellFormedUtf16(line) && random() % 2 == 0) layout.validity = Utf16::WellFormed;
  return layout;
}

struct EdgeCase {
  const char16_t* pattern;
  Text line;
};

class LineWindowsEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

// Each case under every layout, the line well-formed or not known to be.
TEST_P(LineWindowsEdgeTest, AnswersAsTheWholeLine) {
  PatternMatcher matcher(GetParam().pattern);
  ASSERT_TRUE(LineWindows::CanSearchInWindows(matcher));
  ExpectEveryLayoutAnswersAsTheWholeLine(matcher, GetParam().line, "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LineWindowsEdgeTest,
    ::testing::Values(
        // $ and \Z before a newline that ends a window but not the line.
        EdgeCase{u"$\\x0b", u"a\v"}, EdgeCase{u"$\\x0b", u"a\vb"}, EdgeCase{u"a\\Z", u"xa\u2028"},
        EdgeCase{u"a\\Z", u"xa\u2028x"}, EdgeCase{u"a$\\X", u"a\u0085b"}, EdgeCase{u"$\\r\\n", u"a\r\n"},
        EdgeCase{u"$\\r\\n", u"a\r\nb"}, EdgeCase{u"a$", u"a\v\v"}, EdgeCase{u"(?!$\\x0b)a\\s", u"a\vb"},
        EdgeCase{u"(?!$)\\x0b", u"a\vb"}, EdgeCase{u"(?!$)\\x0b", u"a\v"},
        EdgeCase{u"(?!$)\\x0b|(?<=\\x0b)z", u"a\vb"}, EdgeCase{u"(?!$)\\x0b|(?<=\\x0b)z", u"a\v"},
        EdgeCase{u"(?m)a$", u"a\u2029b"}, EdgeCase{u"\\z", u"ab"}, EdgeCase{u"a\\z", u"ab"},
        // A search that starts at a window's end sees no character there.
        EdgeCase{u"(?!b)(?<=\\Ka)", u"ab"}, EdgeCase{u"(?!b)(?<=\\Ka)", u"ac"},
        EdgeCase{u"$(?<=\\Ka)", u"ab"}, EdgeCase{u"$(?<=\\Ka)", u"ba"},
        // Context before a window: lookbehind (nested too), \b, \K.
        EdgeCase{u"(?<=abc)d", u"xxabcd"}, EdgeCase{u"(?<=abc)d", u"xxabxd"},
        EdgeCase{u"(?<=a(?<=ba))c", u"xbac"}, EdgeCase{u"(?<=a(?<=ba))c", u"xcac"},
        EdgeCase{u"(?<=\\Kab)c", u"zabc"}, EdgeCase{u"\\bab\\b", u"xab ab"}, EdgeCase{u"\\bab\\b", u"xabab"},
        EdgeCase{u"(?<=(?<=(?<=\\x{1F600})\\x{1F600})\\x{1F600})a", u"\U0001F600\U0001F600\U0001F600a"},
        EdgeCase{u"(?<=(?<=(?<=\\x{1F600})\\x{1F600})\\x{1F600})a", u"b\U0001F600\U0001F600a"},
        EdgeCase{u"(?<=(?<=\\b\\x{1F600}\\x{1F600})\\x{1F600})a", u"x\U0001F600\U0001F600\U0001F600a"},
        EdgeCase{u"(?<=(?<=\\b\\x{1F600}\\x{1F600})\\x{1F600})a", u" \U0001F600\U0001F600\U0001F600a"},
        EdgeCase{u"\\Bb", u"a b"}, EdgeCase{u"(?<!a)b", u"aab b"}, EdgeCase{u"(?<=\\bx)y", u"axy xy"},
        // Starting places: after newlines only, the line's start only.
        EdgeCase{u".*b", u"aa\vb"}, EdgeCase{u".*\\bx", u"aaa\u2028x"}, EdgeCase{u".*x|y", u"aaaaay"},
        EdgeCase{u"^ab", u"ab"}, EdgeCase{u"^ab", u"xab"}, EdgeCase{u"\\Aab|b\\z", u"xxab"},
        EdgeCase{u"(?s).*b", u"aaab"}, EdgeCase{u"(?s).*b", u"aaaa"}, EdgeCase{u"a|\\Ab", u"xxb"},
        EdgeCase{u"(?<=\\A)b|c", u"bxxc"}, EdgeCase{u"(?<=^)x|y", u"xaay"},
        // Newline sequences, grapheme clusters, characters of two units.
        EdgeCase{u"a\\R*(?<=\\x0b)", u"a\r\v"}, EdgeCase{u"a\\R*(?<=\\n)b", u"a\r\nb"},
        EdgeCase{u"\\R{2}x", u"\r\n\r\nx"}, EdgeCase{u"\\X\\X", u"e\u0301"}, EdgeCase{u"\\X\\X", u"e\u0301a"},
        EdgeCase{u"\\x{1F600}a", u"b\U0001F600\U0001F600a"}, EdgeCase{u".{3}", u"\U0001F600\U0001F600"},
        EdgeCase{u"(?<=\\x{1F600})a", u"\U0001F600a"}, EdgeCase{u"a", Text(u"ba") + char16_t(0xD800)},
        EdgeCase{u"a", char16_t(0xDC00) + Text(u"a")}, EdgeCase{u"a", Text(u"a") + char16_t(0xD800) + u"b"},
        // References, verbs, lazy and possessive repeats.
        EdgeCase{u"(a+)\\1b", u"aaaab"}, EdgeCase{u"(ab)c\\1", u"abcab"}, EdgeCase{u"(ab)c\\1", u"abcaB"},
        EdgeCase{u"a(*PRUNE)b|ac", u"aac"}, EdgeCase{u"a+(*THEN)x|a", u"aaa"}, EdgeCase{u"a(*ACCEPT)b", u"xa"},
        EdgeCase{u"a+?b", u"aaab"}, EdgeCase{u"a++a", u"aaaa"}, EdgeCase{u"(?>a+)b", u"aaab"},
        // An engine limit reached where a window ends but not in the line.
        EdgeCase{u"(*LIMIT_MATCH=3000)x|(?!.)(?:(?!x)|(?!y)){20}(*F)", u"yyyyyx"},
        EdgeCase{u"(*LIMIT_MATCH=3000)x|(?:$|\\z){20}(*F)", u"yyyyyx"},
        EdgeCase{u"(*LIMIT_MATCH=3000)(a+)+b", u"aaaaaaaaaaaaaaaaac ab"}),
    [](const ::testing::TestParamInfo<EdgeCase>& param) {
      const EdgeCase& c = param.param;
      return tarnwick::testing::CaseName({c.pattern, c.line});
    });

// The engine's own match limit (ten million steps at one starting place):
// reached in the first window and in a later one, the whole line has no
// match, though a later place would match.
TEST(LineWindowsTest, MatchLimitEndsTheSearchAsOnTheWholeLine) {
  PatternMatcher matcher(u"(a+)+b");
  const Text run = Text(25, u'a') + u"c ab" + Text(1000, u'x');
  const Text later = Text(200, u'x') + run;
  for (const Text& line : {run, later}) {
    ASSERT_FALSE(matcher.HasMatch(line));
    for (const std::size_t window : {16, 64}) {
      // Known where the limit is reached: the rest of the line is not read.
      const Answers answers = WindowedAnswers(matcher, line, {window, {7}});
      EXPECT_FALSE(answers.atEnd) << "window " << window;
      EXPECT_EQ(answers.early, Outcome::NoMatch) << "window " << window;
      EXPECT_LT(answers.unitsBeforeEarly, line.size() - 500) << "window " << window;
    }
  }
  EXPECT_TRUE(WindowedAnswer(matcher, Text(200, u'x') + u"c ab", {16, {7}}));
}

// Where the pattern can match at the line's start only, the first window
// that decides that place answers for the line.
TEST(LineWindowsTest, AnAnchoredPatternIsAnsweredByItsFirstWindow) {
  const Text line = u"xab" + Text(1000, u'b');
  for (const char16_t* pattern : {u"^ab", u"\\Aab|^xb"}) {
    PatternMatcher matcher(pattern);
    const Answers answers = WindowedAnswers(matcher, line, {8, {5}});
    EXPECT_FALSE(answers.atEnd);
    EXPECT_EQ(answers.early, Outcome::NoMatch);
    EXPECT_LT(answers.unitsBeforeEarly, 20u);
  }
}

TEST(LineWindowsTest, RefusesWhatWindowsCannotDecide) {
  for (const char16_t* pattern :
       {u"\\Ga", u"a|\\Gb", u"\\C", u"a(*COMMIT)b", u"a(*SKIP)b", u"(*SKIP:m)", u"(?m)^a", u"(?im:^a)",
        u"(*CR)a", u"(*LF)a$", u"(*ANYCRLF)a", u"(*ANY)(?m)x|^", u"(", u""}) {
    PatternMatcher matcher(pattern);
    EXPECT_FALSE(LineWindows::CanSearchInWindows(matcher)) << Shown(pattern);
  }
  for (const char16_t* pattern : {u"a$", u"(?m)a$", u"^a", u"\\Aa", u"\\\\G", u"\\R", u"\\Ka", u"(*PRUNE)a",
                                  u"(*ANY)a", u"(*UCP)\\bx", u"(?i)[^a]", u"(?mi)a\\Z", u"\\Q\\E\\\\C"}) {
    PatternMatcher matcher(pattern);
    EXPECT_TRUE(LineWindows::CanSearchInWindows(matcher)) << Shown(pattern);
  }
}

// The engine's look for the character it requires, which it takes only
// near the line's end and which is wrong for this pattern: its match counts
// only where the line goes on for a thousand units.
TEST(LineWindowsTest, RequiredCharacterNearTheLinesEnd) {
  PatternMatcher matcher(u"(?=\\x0b)(?:(?<!x)|\\W)\\x0b");
  for (const std::size_t tail : {0, 998, 999, 3000}) {
    const Text line = u"ab\v" + Text(tail, u'y');
    const bool whole = matcher.HasMatch(line);
    EXPECT_EQ(whole, tail >= 999) << tail;
    for (const Layout& layout : kLayouts) EXPECT_EQ(WindowedAnswer(matcher, line, layout), whole) << tail;
  }
}

// The longest text the engine was given, seen by a callout at the start of
// the pattern.
int longestSearched = 0;
int NoteSearched(pcre16_callout_block* block) {
  longestSearched = std::max(longestSearched, block->subject_length);
  return 0;
}

// A line without a match is held a window at a time, however long it is:
// the engine never searches more than a window and its context.
TEST(LineWindowsTest, HoldsAWindowAndItsContext) {
  PatternMatcher matcher(u"(?C1)(?:(?<=ab)zz|\\bqq)");
  ASSERT_TRUE(LineWindows::CanSearchInWindows(matcher));
  LineWindows windows(matcher, 64);
  longestSearched = 0;
  pcre16_callout = NoteSearched;
  windows.Begin(Utf16::WellFormed);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(windows.Add(u"ab qz\U0001F600x"), Outcome::NeedMore);
  EXPECT_FALSE(windows.End());
  pcre16_callout = nullptr;
  EXPECT_GT(longestSearched, 0);
  EXPECT_LE(longestSearched, 64 + 16);
}

int CaseCount() {
  const char* cases = std::getenv("TARNWICK_DIFFERENTIAL_CASES");
  return cases != nullptr ? std::atoi(cases) : 20000;
}

// The lead of every match, read from the pattern, or refused where the
// pattern is not certainly a class run and a literal at its top level.
TEST(MatchLeadTest, ReadsARunAndALiteralOrRefuses) {
  struct Read {
    const char16_t* pattern;
    const char16_t* literal;
    std::string inRun;
    std::string notInRun;
  };
  for (const Read& read : {
           Read{u"[a-z]+_t \\*[a-z]", u"_t *", "az", "_A0 *"},
           Read{u"zqx", u"zqx", "", "zqx"},
           Read{u"zq+x", u"z", "", "zq"},
           Read{u"\\d{2,}-\\d", u"-", "09", "a-"},
           Read{u"\\w*?\\.h", u".h", "aZ0_", ".-"},
           Read{u"[-a-c\\]]x", u"x", "-abc]", "dx"},
           Read{u"[a-c]{3}+ (a|b)", u" ", "abc", " d"},
           // As the engine reads them: {,3} is no quantifier, \s and \x41
           // are classes of known ASCII members.
           Read{u"a{,3}b", u"a{,3}b", "", "a{,3}b"},
           Read{u"\\sx", u"x", " \t", "x"},
           Read{u"[\\s]x", u"x", " \t", "x"},
           Read{u"[\\x41]x", u"x", "A", "xa"},
       }) {
    const std::optional<MatchLead> lead = ReadMatchLead(read.pattern);
    ASSERT_TRUE(lead.has_value()) << Shown(read.pattern);
    EXPECT_EQ(lead->literal, Text(read.literal)) << Shown(read.pattern);
    for (const char c : read.inRun) EXPECT_TRUE(lead->InRun(static_cast<char16_t>(c))) << c;
    for (const char c : read.notInRun) EXPECT_FALSE(lead->InRun(static_cast<char16_t>(c))) << c;
  }
  for (const char16_t* refused :
       {u"a|b", u"[a-z]+_t|x", u"(?i)ab", u"[^a]b", u"[a-z]+a", u"\\d+\\d", u"[[:alpha:]]x", u"a\\Qb|\\E",
        u"x(*COMMIT)y", u"[a-z]+", u".+x", u"\\bx", u"x(?x) y", u"x(?#a|b)y", u"x[|]|y", u"\\x41b",
        u"\u00e9b", u"[a\u00e9]b", u"x(?<n>a)|y"}) {
    EXPECT_FALSE(ReadMatchLead(refused).has_value()) << Shown(refused);
  }
}

// Lines searched with the places before the literal's occurrences passed
// over, against the engine on the whole line: occurrences that hold no
// match before one that does, runs cut by parts and windows, surrogates,
// newline characters and lookbehind at the edge of what is passed over.
TEST(LineWindowsTest, PlacesPassedOverBeforeTheLiteralAnswerAsTheWholeLine) {
  struct Case {
    const char16_t* pattern;
    std::vector<Text> lines;
  };
  const std::vector<Case> cases = {
      {u"[a-z]+_t \\*[a-z]",
       {u"nt64_t *s", u"nt64_t *s size_t *s", u"xx_t *1 ab_t *c", u"_t *a", u"a_t *", u"A_t *a b_t *b",
        u"\U0001F600ab_t *c", u"\xD800 ab_t *c", u"ab_t *\xDC00", u"ab\v_t *c\u2028a_t *b", u"ab_t", u""}},
      {u"\\w+\\.h\\b", {u"foo.h", u"..h foo.hh bar.h", u"x.h_", u"\U0001F600.h a.h"}},
      {u"ab\\d", {u"xxab1", u"xxa", u"abab2", u"aab", u"ab\U0001F600ab3"}},
      {u"[a-z]+_t(?<=ab_t)x", {u"zab_tx", u"zcb_tx", u"b_tx ab_tx"}},
      {u"[0-9]{2}:(?<=\\b\\d\\d:)\\d", {u"1234:5 12:3", u"123:4", u"a12:3"}},
      {u"[q]*zq", {u"zzzq", u"qqz", u"qz\U0001F600zq"}},
  };
  for (const Case& c : cases) {
    PatternMatcher matcher(c.pattern);
    ASSERT_TRUE(LineWindows::CanSearchInWindows(matcher)) << Shown(c.pattern);
    ASSERT_TRUE(ReadMatchLead(c.pattern).has_value()) << Shown(c.pattern);
    for (const Text& line : c.lines) ExpectEveryLayoutAnswersAsTheWholeLine(matcher, line, Shown(c.pattern));
  }
}

// A run of the class as long as kLongestPassedRun is not passed over: its
// places are tried, as the engine's attempts there may take long.
TEST(LineWindowsTest, LongRunsBeforeTheLiteralAreTried) {
  PatternMatcher matcher(u"[a-z]+_t");
  const Text run(kLongestPassedRun + 10, u'a');
  const Layout layout{64, {4096, 777}};
  // Lines whose match starts early: without one, the engine's attempts in
  // such a run take time that grows with the square of its length.
  for (const Text& line : {run + u"_t", u"x" + run + u"_t", u"_ " + run + u"b_t"}) {
    EXPECT_EQ(WindowedAnswer(matcher, line, layout), matcher.HasMatch(line)) << line.size();
  }
}

// Random lines for patterns with a lead, of the characters that make up
// their runs, literals and what is around them.
TEST(LineWindowsTest, RandomLinesPastALeadAnswerAsTheWholeLine) {
  std::mt19937 random(20270101);
  const std::vector<Text> patterns = {u"[a-c]+_t \\*[a-c]", u"[a-c]*?ab", u"\\d{1,3}-\\d",
                                      u"ab(?<=\\bab)c",     u"[ab]c\\b",  u"b+a(?!b)"};
  const std::vector<Text> pieces = {u"a", u"b",          u"c",      u"_",  u"t",    u" ",  u"*",  u"-",
                                    u"1", u"\U0001F600", u"\xD800", u"\v", u"_t *", u"ab", u"12-"};
  const int cases = CaseCount() / 4;
  for (int n = 0; n < cases; ++n) {
    const Text& pattern = patterns[random() % patterns.size()];
    Text line;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) line += pieces[random() % pieces.size()];
    PatternMatcher matcher(pattern);
    const bool whole = matcher.HasMatch(line);
    const Layout layout = RandomLayout(random, line);
    ASSERT_EQ(WindowedAnswer(matcher, line, layout), whole)
        << "case " << n << " pattern " << Shown(pattern) << " line " << Shown(line) << " window "
        << layout.window;
  }
}


// Random patterns of the whole grammar, random lines (folded as -i folds
// them, now and then), random windows and parts.
TEST(LineWindowsTest, RandomCasesAnswerAsTheWholeLine) {
  std::mt19937 random(20260615);
  const int cases = CaseCount();
  int accepted = 0;
  int matched = 0;
  for (int n = 0; n < cases; ++n) {
    const std::string source = testing::RandomEdgePattern(random);
    Text pattern = Utf16Of(source);
    Text line = testing::RandomUtf16Line(random, 14);
    const bool folded = random() % 4 == 0;
    if (folded) {
      FoldCaseInPlace(pattern);
      FoldCaseInPlace(line);
    }
    PatternMatcher matcher(pattern);
    if (!LineWindows::CanSearchInWindows(matcher)) continue;
    ++accepted;
    const bool whole = matcher.HasMatch(line);
    if (whole) ++matched;
    for (int round = 0; round < 3; ++round) {
      const Layout layout = RandomLayout(random, line);
      ASSERT_EQ(WindowedAnswer(matcher, line, layout), whole)
          << "case " << n << " pattern " << source << (folded ? " (folded)" : "") << " line " << Shown(line)
          << " window " << layout.window;
    }
  }
  // The generator must reach patterns that windows take, and matches.
  EXPECT_GT(accepted, cases / 3);
  EXPECT_GT(matched, accepted / 5);
}

}  // namespace
}  // namespace tarnwick
