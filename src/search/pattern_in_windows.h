// What searching one line in windows (search/line_windows.h) must know about
// the pattern, and whether the pattern may be searched so at all.
//
// A window ends before the line does, and the engine sees its end as the end
// of the subject. With partial matching every search path that reaches that
// end says so, except in a few places where the engine decides at the end
// without saying so. The patterns that can reach those places, or that make
// the engine's choice of starting places depend on more than the text, are
// refused here, by reading the compiled pattern's own account of itself and
// the pattern's tokens (pattern_reader.h), erring towards refusing where they
// are read roughly (a refusal costs only memory):
//
//   - \G, true at the search's start offset, which a later window moves;
//   - \C, one code unit, whose repeats check the end without saying so;
//   - (*COMMIT), which ends the engine's whole search at a place where a
//     window's search says only "no match"; (*SKIP), which moves the next
//     starting place past places a later window would try again;
//   - ^ under (?m): true after a newline character, but held false at the end
//     of the subject without a word, also where the line goes on;
//   - a newline convention other than the program's (any Unicode newline),
//     for which the engine's choice of starting places is not followed here.
#pragma once

#include <cstddef>
#include <optional>

#include "search/pattern_matcher.h"
#include "search/pcre_internals.h"

namespace tarnwick {

struct PatternInWindows {
  // The engine tries only the search's start offset: every alternative
  // begins with \A, ^, or .* that also crosses newlines.
  bool anchored = false;
  // The engine tries only the line's start and places after a newline
  // character (every alternative begins with ^ under (?m) or with .*), and
  // skips the rest without trying them, which a search from a start offset
  // does not do for its first place.
  bool startsAfterNewlines = false;
  // Code units kept before the place where a search starts: at least what
  // lookbehind (nested as deep as the pattern allows), \b, \B and the newline
  // checks look at, and one character more, so that no search ever looks at
  // the first unit of a window (where \A and ^ would hold).
  std::size_t contextUnits = 0;
  // How far before the place where its search started the engine may say a
  // match starts: \K inside a lookbehind sets the start there.
  std::size_t matchStartReachUnits = 0;
  // The engine has a character that it takes every match to hold (the last
  // literal), which it looks for near the subject's end, not always rightly
  // (pcre_internals.h: required character range).
  bool hasRequiredCharacter = false;
};

// What the windows need to know, or nothing where the pattern cannot be
// searched in windows with certainty or does not compile, and where the
// engine is not of the version whose behaviour the windows reproduce
// (pcre_internals.h).
std::optional<PatternInWindows> ReadPatternForWindows(PatternMatcher& matcher);

}  // namespace tarnwick
