// The tokenizer and its readers of escapes and classes against the regex
// engine itself: where a token ends, which ASCII characters a class holds and
// which groups capture must be what PCRE makes of the same text.
#include "search/pattern_reader.h"

#include <pcre.h>

#include <random>

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "support/random_input.h"

namespace tarnwick::pattern_reader {
namespace {

Text Utf16(const std::string& utf8) {
  Text text;
  platform::utf8::Decode(utf8, platform::utf8::IllFormed::Replace, text);
  return text;
}

// A pattern compiled as the program compiles it; null when PCRE rejects it,
// with the error message kept.
class Compiled {
 public:
  explicit Compiled(const Text& pattern) {
    const char* message = nullptr;
    int offset = 0;
    code_ = pcre16_compile(reinterpret_cast<PCRE_SPTR16>(pattern.c_str()), PCRE_UTF16 | PCRE_NEWLINE_ANY,
                           &message, &offset, nullptr);
    if (message != nullptr) error_ = message;
  }
  ~Compiled() { pcre16_free(code_); }
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;

  bool Ok() const { return code_ != nullptr; }
  const std::string& Error() const { return error_; }
  bool MatchesWhole(const Text& subject) const {
    int offsets[30];
    const int rc = pcre16_exec(code_, nullptr, reinterpret_cast<PCRE_SPTR16>(subject.data()),
                               static_cast<int>(subject.size()), 0, PCRE_ANCHORED, offsets, 30);
    return rc > 0 && offsets[1] == static_cast<int>(subject.size());
  }

 private:
  pcre16* code_ = nullptr;
  std::string error_;
};

std::string Members(const AsciiSet& set) {
  std::string members;
  for (int c = 0; c < 128; ++c) {
    if (set.test(static_cast<std::size_t>(c))) members += static_cast<char>(c);
  }
  return members;
}

// What the engine makes of the class at the start of `pattern`, checked
// against the reader: the class ends where the reader says (the text up to
// there compiles; without its last ] it lacks its closing bracket), and
// when the reader names the members, a character matches the class alone
// exactly when it is one of them (every ASCII character and a few others
// tried).
void ExpectReadAsTheEngineReads(const Text& pattern) {
  const std::optional<CharacterClass> read = ReadClass(pattern, 0);
  if (!read) return;  // refusing is always allowed
  // Word boundaries written as classes are no classes to the engine.
  if (pattern.starts_with(u"[[:<:]]") || pattern.starts_with(u"[[:>:]]")) return;
  const Compiled whole(pattern);
  if (!whole.Ok()) return;
  std::string shown;
  platform::utf8::Encode(pattern, shown);
  ASSERT_LE(read->end, pattern.size()) << shown;
  const Compiled cls(pattern.substr(0, read->end));
  ASSERT_TRUE(cls.Ok()) << shown << " ends at " << read->end << ": " << cls.Error();
  const Compiled open(pattern.substr(0, read->end - 1));
  EXPECT_EQ(open.Error(), "missing terminating ] for character class") << shown << " ends at " << read->end;
  if (!read->members) return;
  for (char16_t c = 0; c < 128; ++c) {
    ASSERT_EQ(cls.MatchesWhole(Text(1, c)), read->members->test(c))
        << shown << " character " << static_cast<int>(c) << " members " << Members(*read->members);
  }
  for (const char16_t* other : {u"\u0080", u"\u00E9", u"\u2028", u"\uFFFD", u"\U0001F600"}) {
    ASSERT_FALSE(cls.MatchesWhole(other)) << shown;
  }
}

struct ClassCase {
  const char* pattern;  // UTF-8
  std::size_t end;      // 0: refused
  const char* members;  // nullptr: members unknown
};

TEST(ReadClassTest, Table) {
  const ClassCase cases[] = {
      {"[+-\\/]", 6, "+,-./"},
      {"[\\+-\\/]", 7, "+,-./"},
      {"[W-\\]46]x", 8, "46WXYZ[\\]"},
      {"[a-]]", 4, "-a"},
      {"[-a]", 4, "-a"},
      {"[]a]", 4, "]a"},
      {"[%--]", 5, "%&'()*+,-"},
      {"[\\d-z]", 6, "-0123456789z"},
      {"[\\c]]", 5, "\x1D"},
      {"[\\b\\t]", 6, "\b\t"},
      {"[\\x41-\\x{43}]", 13, "ABC"},
      {"[\\101\\18]", 9,
       "\x01"
       "8A"},
      {"[\\Ag]", 5, "Ag"},
      {"[[:a]|b:]]", 5, ":[a"},
      {"[[:alpha:]x]", 12, nullptr},
      {"[^a]", 4, nullptr},
      {"[a\\W]", 5, nullptr},
      {"[a-\\x{e9}]", 10, nullptr},
      {"[\\p{Lu}a]", 9, nullptr},
      {"[[:<:]]", 7, nullptr},
      {"[a\\E-z]", 0, nullptr},
      {"[\\Qa]\\E]", 0, nullptr},
      {"[a-\\d]", 0, nullptr},
      {"[z-a]", 0, nullptr},
      {"[abc", 0, nullptr},
      {"[:alpha:]", 0, nullptr},
  };
  for (const ClassCase& c : cases) {
    const Text pattern = Utf16(c.pattern);
    const std::optional<CharacterClass> read = ReadClass(pattern, 0);
    if (c.end == 0) {
      EXPECT_FALSE(read) << c.pattern;
      continue;
    }
    ASSERT_TRUE(read) << c.pattern;
    EXPECT_EQ(read->end, c.end) << c.pattern;
    if (c.members == nullptr) {
      EXPECT_FALSE(read->members) << c.pattern;
    } else {
      ASSERT_TRUE(read->members) << c.pattern;
      EXPECT_EQ(Members(*read->members), c.members) << c.pattern;
    }
    ExpectReadAsTheEngineReads(pattern);
  }
}

// Pieces of class bodies: every form the class syntax has.
const std::vector<std::string> kClassPieces = {
    "a",
    "z",
    "A",
    "0",
    "9",
    "-",
    "]",
    "^",
    "[",
    ":",
    ".",
    "=",
    "|",
    "(",
    ")",
    "\\",
    "/",
    "+",
    "*",
    " ",
    "\\]",
    "\\\\",
    "\\-",
    "\\^",
    "\\[",
    "\\/",
    "\\+",
    "\\.",
    "\\|",
    "\\ ",
    "\\b",
    "\\t",
    "\\n",
    "\\r",
    "\\f",
    "\\a",
    "\\e",
    "\\x41",
    "\\x4",
    "\\x{5d}",
    "\\x{e9}",
    "\\x{1F600}",
    "\\x{}",
    "\\x{zz}",
    "\\101",
    "\\0",
    "\\08",
    "\\8",
    "\\9",
    "\\377",
    "\\o{101}",
    "\\o{}",
    "\\cA",
    "\\c]",
    "\\c-",
    "\\c",
    "\\d",
    "\\D",
    "\\w",
    "\\W",
    "\\s",
    "\\S",
    "\\h",
    "\\H",
    "\\v",
    "\\V",
    "\\R",
    "\\X",
    "\\N",
    "\\pL",
    "\\p{Lu}",
    "\\P{L}",
    "\\p{^N}",
    "\\Q",
    "\\E",
    "\\Qa]\\E",
    "\\Q\\E",
    "\\A",
    "\\z",
    "\\g",
    "\\k",
    "\\i",
    "\\m",
    "\\u",
    "\\L",
    "[:alpha:]",
    "[:^digit:]",
    "[:digit:]",
    "[:foo:]",
    "[:a",
    "[.a.]",
    "[=a=]",
    "[:",
    ":]",
    "é",
    "€",
    "\xF0\x9F\x98\x80",
    "\\é",
    "a-z",
    "+-\\/",
    "%--",
    "--/",
    "\\+-\\/",
    "W-\\]",
    "a-\\x7f",
    "\\x00-\\x1f",
    "~-\\x{ff}",
    " -~",
    "\\d-z",
    "a-\\d",
    "a-[:digit:]",
    "A-[",
    "z-a",
    "\\b-\\t",
};

TEST(ReadClassTest, RandomClassesReadAsTheEngineReadsThem) {
  std::mt19937 random(9);
  for (int round = 0; round < 100000; ++round) {
    std::string pattern = random() % 3 == 0 ? "[^" : "[";
    const int pieces = static_cast<int>(random() % 5);
    for (int i = 0; i < pieces; ++i) pattern += kClassPieces[random() % kClassPieces.size()];
    // Usually closed, sometimes followed by more that could be misread as
    // part of the class.
    pattern += random() % 8 == 0 ? "" : "]";
    if (random() % 3 == 0) pattern += kClassPieces[random() % kClassPieces.size()] + "]";
    ExpectReadAsTheEngineReads(Utf16(pattern));
    if (HasFatalFailure()) return;
  }
}

TEST(ReadEscapeTest, ExtentOutsideAClass) {
  const struct {
    const char* pattern;
    std::size_t end;  // 0: refused
  } cases[] = {
      {"\\.", 2},    {"\\d", 2},   {"\\x41b", 4},   {"\\x{41}b", 6}, {"\\x{4g}", 0},
      {"\\o{7}", 5}, {"\\o7", 0},  {"\\12345x", 6}, {"\\0123", 4},   {"\\c)x", 3},
      {"\\c", 0},    {"\\pLx", 3}, {"\\p{Lu}x", 6}, {"\\g{-1}x", 6}, {"\\g<n>x", 5},
      {"\\g-2x", 4}, {"\\gx", 0},  {"\\k<n>x", 5},  {"\\kx", 0},     {"\\N<|x>", 2},
      {"\\N{2}", 2}, {"\\Q", 0},   {"\\E", 0},      {"\\u0041", 0},  {"\\", 0},
  };
  for (const auto& c : cases) {
    const std::optional<Escape> escape = ReadEscape(Utf16(c.pattern), 0, false);
    if (c.end == 0) {
      EXPECT_FALSE(escape) << c.pattern;
    } else {
      ASSERT_TRUE(escape) << c.pattern;
      EXPECT_EQ(escape->end, c.end) << c.pattern;
    }
  }
}

using Kind = PatternToken::Kind;

// The tokens as letters: c character, k class, e escape, . ^ $ ( ) | as
// themselves, q quantifier (with its least count), o option setting, v verb.
std::string Shape(const PatternTokens& read) {
  std::string shape;
  for (std::size_t i = 0; i < read.tokens.size(); ++i) {
    if (i == read.roughFrom) shape += '~';
    const PatternToken& token = read.tokens[i];
    switch (token.kind) {
      case Kind::Character: shape += 'c'; break;
      case Kind::Class: shape += 'k'; break;
      case Kind::Escape: shape += 'e'; break;
      case Kind::AnyCharacter: shape += '.'; break;
      case Kind::Circumflex: shape += '^'; break;
      case Kind::Dollar: shape += '$'; break;
      case Kind::GroupOpening: shape += '('; break;
      case Kind::GroupClosing: shape += ')'; break;
      case Kind::Alternative: shape += '|'; break;
      case Kind::Quantifier: shape += 'q' + std::to_string(token.least); break;
      case Kind::OptionSetting: shape += 'o'; break;
      case Kind::Verb: shape += 'v'; break;
    }
  }
  return shape;
}

TEST(ReadPatternTest, Table) {
  using namespace std::literals;
  const struct {
    TextView pattern;
    const char* shape;  // ~ where the rough reading starts
  } cases[] = {
      {u"ab*c+?d{2,}e{,2}", "ccq0cq1cq2ccccc"},
      {u"\\.\\d\\x41\\b[^a]", "ckeek"},
      {u"(a)(?:b)(?<n>c)(?=d)(?<=e)|$", "(c)(c)(c)(c)(c)|$"},
      {u"(?P=n)x", "(c)c"},
      {u"^.{1001}", "^.q1000"},
      {u"(?i)a(?m:b)", "oc(c)"},
      {u"(*UCP)(*COMMIT)", "vv"},
      {u"a(?x) b", "co~cc"},
      {u"a(*MARK:x)", "c~vcccccccc"},
      {u"a\\Qb\\E\\G", "c~ecee"},
      {u"a(?#x)", "c~(cccc"},
      {u"a(?(1)b)", "c~(c(cccc"},
      {u"a[b", "c~cc"},
      {u"ab\\", "cc~c"},
      {u"a\0\\G"sv, "c"},  // the engine reads up to the zero
  };
  for (const auto& c : cases) {
    std::string shown;
    platform::utf8::Encode(c.pattern, shown);
    EXPECT_EQ(Shape(ReadPattern(c.pattern)), c.shape) << shown;
  }
}

// Over random patterns that the engine compiles: the tokens follow one
// another without a gap and cover the pattern; and where the whole pattern
// was read with certainty, the groups it counts as capturing are the
// engine's, and a class or a group never swallows a ) or a | that the
// engine sees (the openings and closings pair up).
TEST(ReadPatternTest, RandomPatternsReadAsTheEngineReadsThem) {
  std::mt19937 random(17);
  int certain = 0;
  for (int round = 0; round < 60000; ++round) {
    const std::string utf8 = round % 2 == 0 ? testing::RandomGrammarPattern(random)
                                            : testing::RandomPattern(random);
    const Text pattern = Utf16(utf8);
    const PatternTokens read = ReadPattern(pattern);
    std::size_t at = 0;
    for (const PatternToken& token : read.tokens) {
      ASSERT_EQ(token.begin, at) << utf8;
      ASSERT_GT(token.end, token.begin) << utf8;
      at = token.end;
    }
    ASSERT_EQ(at, pattern.substr(0, pattern.find(u'\0')).size()) << utf8;
    const char* message = nullptr;
    int offset = 0;
    pcre16* code = pcre16_compile(reinterpret_cast<PCRE_SPTR16>(pattern.c_str()),
                                  PCRE_UTF16 | PCRE_NEWLINE_ANY, &message, &offset, nullptr);
    if (code == nullptr || !read.Certain()) {
      pcre16_free(code);
      continue;
    }
    int captures = 0;
    pcre16_fullinfo(code, nullptr, PCRE_INFO_CAPTURECOUNT, &captures);
    pcre16_free(code);
    int counted = 0;
    int depth = 0;
    bool resets = false;
    for (const PatternToken& token : read.tokens) {
      if (token.kind == Kind::GroupOpening) {
        ++depth;
        counted += token.group == Group::Capturing || token.group == Group::Named;
        resets |= token.group == Group::ResetNumbers;
      }
      if (token.kind == Kind::GroupClosing) {
        ASSERT_GE(--depth, 0) << utf8;
      }
    }
    ASSERT_EQ(depth, 0) << utf8;
    // (?|...) numbers the groups of each alternative from the same number.
    if (!resets) {
      ASSERT_EQ(counted, captures) << utf8;
    }
    ++certain;
  }
  EXPECT_GT(certain, 10000);
}

}  // namespace
}  // namespace tarnwick::pattern_reader
