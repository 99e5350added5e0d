// The one reader of pattern text: the pattern as a sequence of tokens
// (characters, classes, escapes, groups with their kind, verbs, option
// settings, quantifiers), from which what every match requires
// (required_text.h) and what a search in windows must refuse
// (pattern_in_windows.h) are both read.
//
// A token read one character too short or too long makes a reader see text
// that the engine reads differently (a `|` inside a class taken for an
// alternative, the last character of a range taken for a member of its own),
// and a line that can match is then skipped. So the tokens follow the
// engine's own rules (PCRE 8, UTF-16 mode) exactly, up to the first place
// they cannot be read with certainty: \Q...\E, a comment, a condition, a
// subroutine call by number, a verb's argument, extended mode, an escape or
// a class whose extent or meaning is in doubt. From there on the reading is rough (see
// PatternTokens::roughFrom), good only for questions whose answer errs the
// safe way when a character is taken for an escape or an opening where it
// is none.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>
#include <vector>

#include "platform/text.h"

namespace tarnwick::pattern_reader {

// ASCII digits and letters, the only ones the engine's tables know.
constexpr bool IsDigit(char32_t c) { return c >= u'0' && c <= u'9'; }
constexpr bool IsAsciiAlnum(char32_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// ASCII characters, by code.
using AsciiSet = std::bitset<128>;

struct Escape {
  enum class Kind {
    Character,   // stands for `character`
    AsciiClass,  // \d, \w or \s: one character of `members`, all ASCII
    Other,       // any other class, an assertion, a reference, a character
                 // the analysis does not need to know
  };
  Kind kind = Kind::Other;
  std::size_t end = 0;  // just past the escape
  char32_t character = 0;
  AsciiSet members;
};

// The pieces that ReadPattern is made of, for the tests that check them
// against the engine.
//
// The escape whose backslash stands at `at`, read as the engine reads it
// inside a class (`inClass`) or outside one. Nothing when its extent or its
// meaning is not certain, or the engine rejects it; also for \Q and \E,
// which change how what follows them reads.
std::optional<Escape> ReadEscape(TextView pattern, std::size_t at, bool inClass);

struct CharacterClass {
  std::size_t end = 0;  // just past the closing ]
  // The class matches exactly one character of these, ASCII only. Nothing
  // when it may match a character outside them: a negated class, a POSIX
  // class, a class escape other than \d \w \s, a non-ASCII member.
  std::optional<AsciiSet> members;
};

// The class whose [ stands at `at`. Nothing when its extent is not certain.
std::optional<CharacterClass> ReadClass(TextView pattern, std::size_t at);

// What a group opening makes of its group.
enum class Group {
  Capturing,           // (...)
  Named,               // (?<name>...), (?'name'...), (?P<name>...)
  NonCapturing,        // (?:...)
  WithOptions,         // (?i:...): its options in PatternToken::text
  Lookahead,           // (?=...)
  NegativeLookahead,   // (?!...)
  Lookbehind,          // (?<=...)
  NegativeLookbehind,  // (?<!...)
  Atomic,              // (?>...)
  ResetNumbers,        // (?|...)
  Reference,           // (?P=name) and (?P>name): the name and ) follow as tokens
  Other,               // anything else, in the rough reading only
};

struct PatternToken {
  enum class Kind {
    Character,      // stands for `character`, given as itself or by a
                    // backslash before a character that is no letter or digit
    Class,          // one character of a class or of \d \w \s: `members`
    Escape,         // any other escape (a character given by a letter or
                    // number, an assertion, a reference, another class):
                    // `character` is the unit after the backslash
    AnyCharacter,   // .
    Circumflex,     // ^
    Dollar,         // $
    GroupOpening,   // ( with `group`
    GroupClosing,   // )
    Alternative,    // |
    Quantifier,     // *, +, ?, {n}, {n,}, {n,m}, with a lazy or possessive
                    // suffix: at least `least` times (at most 1,000 counted)
    OptionSetting,  // (?i) and the like: the letters in `text`
    Verb,           // (*NAME): the name in `text`; read roughly, also one
                    // with an argument, (*NAME:argument)
  };
  Kind kind = Kind::Character;
  std::size_t begin = 0;  // where it stands in the pattern
  std::size_t end = 0;    // just past it
  char32_t character = 0;
  // Class: the ASCII characters it matches one of, nothing when it may
  // match another.
  std::optional<AsciiSet> members;
  Group group = Group::Capturing;
  std::size_t least = 0;
  TextView text;
};

struct PatternTokens {
  std::vector<PatternToken> tokens;
  // The index of the first token of the rough reading, or tokens.size()
  // when the whole pattern was read with certainty. A rough token is a
  // backslash with the unit after it (an Escape), a group opening or a verb
  // as its first units read, or any other unit as a Character (^ as a
  // Circumflex); it may stand where the engine sees none (inside a class, a
  // comment or \Q...\E), and it never misses one that is there.
  std::size_t roughFrom = 0;

  bool Certain() const { return roughFrom == tokens.size(); }
};

// The pattern's tokens, up to its first zero unit, where the engine stops
// reading it.
PatternTokens ReadPattern(TextView pattern);
// `text` read roughly from its start (roughFrom is 0): for questions about
// a piece of a pattern, such as a class, that must err as the rough reading
// does.
PatternTokens ReadRoughly(TextView text);

}  // namespace tarnwick::pattern_reader
