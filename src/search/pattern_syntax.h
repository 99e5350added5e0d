// How the regex engine reads the two pieces of a pattern whose extent is not
// plain from their first characters: backslash escapes and character classes.
//
// The required-text analysis skips over these pieces and asks which ASCII
// characters a class holds. A piece read one character too short or too long
// makes the analysis see text that the engine reads differently (a `|` inside
// a class taken for an alternative, the last character of a range taken for
// a member of its own), and a line that can match is then skipped. So these
// readers follow the engine's own rules (PCRE 8, UTF-16 mode, no extended
// syntax) exactly, and refuse whatever they cannot read with certainty; a
// refusal makes the analysis give up, which costs only speed.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>

#include "platform/text.h"

namespace tarnwick::pattern_syntax {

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

}  // namespace tarnwick::pattern_syntax
