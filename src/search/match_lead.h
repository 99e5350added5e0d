// What every match of some patterns begins with, read from the pattern as the
// engine compiles it: a run of characters of one ASCII class (or nothing),
// then a literal whose first character is not of that class. Such a pattern
// reads "C{m,n} LITERAL REST" at its top level, with no alternative beside
// it.
//
// A match can then start only in the run of class characters that ends at
// an occurrence of the literal, or at the occurrence itself: from any other
// place the class run ends before an occurrence (the literal's first
// character ends every run), and the literal occurs at none of the places
// where the class may end. There the engine's attempt ends
// as soon as the literal fails after the run, which takes it one step for
// each character of the run, so that it stays far within the engine's limits
// while the runs are short (LineWindows passes over such places only where
// every run before them is shorter than kLongestPassedRun).
//
// The pattern is read from the one reader's tokens (pattern_reader.h), and
// anything they do not tell for certain refuses it: only a class whose
// members are all ASCII and known as the class; only printable ASCII
// characters, escaped or not, in the literal; in the rest, no alternative at
// the top level, no option setting, no verb.
#pragma once

#include <bitset>
#include <cstddef>
#include <optional>

#include "platform/text.h"

namespace tarnwick {

struct MatchLead {
  // The class of the run before the literal; none where the pattern begins
  // with the literal.
  std::bitset<128> runClass;
  // The literal: printable ASCII, its first character not of the class.
  Text literal;

  bool InRun(char16_t unit) const { return unit < 128 && runClass.test(unit); }
};

// A class run this long or longer is not passed over: the engine's attempts
// in it take as many steps as the run is long.
inline constexpr std::size_t kLongestPassedRun = 100'000;

// The lead of every match of `pattern` (as the engine compiles it), or
// nothing where the pattern does not have one for certain.
std::optional<MatchLead> ReadMatchLead(TextView pattern);

}  // namespace tarnwick
