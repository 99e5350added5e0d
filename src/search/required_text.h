// What every match of a pattern must contain: ASCII literals, or a run of
// characters from an ASCII-only class.
//
// A line that contains none of them cannot hold a match, so the regex engine
// need not run on it, and its bytes need not even be decoded: an ASCII
// character of a decoded line always comes from the same byte of the raw line,
// whatever else the line holds. The analysis is deliberately conservative: it
// reads only the top level of the pattern's tokens (pattern_reader.h; groups,
// classes and escapes with letters break a literal), and gives up on
// anything that could change how the rest of the pattern reads or matches
// (option settings, verbs, \Q...\E, comments).
// Giving up only costs speed; a literal that is not really required would
// cost correctness, and the tests compare against the engine on every line.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/text.h"

namespace tarnwick {

// What the raw bytes of a line must hold for the pattern to match in it.
struct RequiredText {
  // One literal per top-level alternative: a line that can match holds at
  // least one of them. Empty when no such set is known.
  std::vector<std::string> literals;
  // Otherwise, when classRunLength > 0: a run of that many consecutive bytes,
  // each one of classMembers (ASCII, never CR or LF).
  std::bitset<128> classMembers;
  std::size_t classRunLength = 0;
  // The pattern is nothing but its one literal: a line short enough that the
  // engine cannot reach its limits on it matches exactly when it holds the
  // literal.
  bool patternIsLiteral = false;

  bool Known() const { return !literals.empty() || classRunLength > 0; }
};

// `caseFolded`: the pattern and the lines are folded to lower case before
// the test, so a letter of the line may stand in either case.
RequiredText RequiredInEveryMatch(TextView pattern, bool caseFolded);

}  // namespace tarnwick
