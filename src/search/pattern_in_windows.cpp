#include "search/pattern_in_windows.h"

#include <pcre.h>

namespace tarnwick {

namespace {

struct TextFacts {
  bool refused = false;
  bool setsMultiline = false;  // some (?...) option setting names m
  bool hasCircumflex = false;  // a ^ anywhere, in a class or not
  bool hasMatchStartReset = false;  // \K
  std::size_t lookbehinds = 0;
};

bool Contains(TextView text, TextView part) { return text.find(part) != TextView::npos; }

bool IsOptionLetter(char16_t unit) {
  switch (unit) {
    case u'i': case u'm': case u's': case u'x': case u'U': case u'X': case u'J': case u'-':
      return true;
    default:
      return false;
  }
}

// Reads the pattern's text for what the compiled pattern does not tell.
// Every reading errs towards refusing: an escape is taken as one wherever a
// backslash starts it, also inside \Q...\E, a comment or a class, where it is
// not one. Outside those the pairs of backslash and character fall where the
// engine's do, and they fall there again after each of them ends: what ends
// them (\E, a newline, a closing bracket) is no backslash.
TextFacts ReadText(TextView pattern) {
  TextFacts facts;
  facts.refused = Contains(pattern, u"(*COMMIT") || Contains(pattern, u"(*SKIP");
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    const char16_t unit = pattern[at];
    if (unit == u'\\' && at + 1 < pattern.size()) {
      const char16_t escaped = pattern[++at];
      if (escaped == u'G' || escaped == u'C') facts.refused = true;
      if (escaped == u'K') facts.hasMatchStartReset = true;
    } else if (unit == u'^') {
      facts.hasCircumflex = true;
    } else if (unit == u'(') {
      const TextView opening = pattern.substr(at, 4);
      if (opening == u"(?<=" || opening == u"(?<!") {
        ++facts.lookbehinds;
        continue;
      }
      if (opening.size() < 2 || opening[1] != u'?') continue;
      std::size_t end = at + 2;
      bool namesM = false;
      while (end < pattern.size() && IsOptionLetter(pattern[end])) namesM |= pattern[end++] == u'm';
      if (namesM && end < pattern.size() && (pattern[end] == u')' || pattern[end] == u':')) {
        facts.setsMultiline = true;
      }
    }
  }
  return facts;
}

}  // namespace

std::optional<PatternInWindows> ReadPatternForWindows(PatternMatcher& matcher) {
  const real_pcre16* compiled = matcher.Compiled();
  if (compiled == nullptr) return std::nullopt;
  const TextFacts facts = ReadText(matcher.Pattern());
  if (facts.refused) return std::nullopt;

  unsigned long options = 0;
  int firstCharacter = 0;
  int longestLookbehind = 0;
  int requiredCharacter = 0;
  if (pcre16_fullinfo(compiled, nullptr, PCRE_INFO_OPTIONS, &options) != 0 ||
      pcre16_fullinfo(compiled, nullptr, PCRE_INFO_FIRSTCHARACTERFLAGS, &firstCharacter) != 0 ||
      pcre16_fullinfo(compiled, nullptr, PCRE_INFO_MAXLOOKBEHIND, &longestLookbehind) != 0 ||
      pcre16_fullinfo(compiled, nullptr, PCRE_INFO_REQUIREDCHARFLAGS, &requiredCharacter) != 0) {
    return std::nullopt;
  }
  // The newline convention's three bits, as the pattern may set them with
  // (*CR) and the like.
  constexpr unsigned long kNewlineBits = PCRE_NEWLINE_CR | PCRE_NEWLINE_LF | PCRE_NEWLINE_ANY;
  if ((options & kNewlineBits) != PCRE_NEWLINE_ANY) return std::nullopt;
  if ((facts.setsMultiline || (options & PCRE_MULTILINE) != 0) && facts.hasCircumflex) return std::nullopt;

  PatternInWindows read;
  read.anchored = (options & PCRE_ANCHORED) != 0;
  // Without the start optimisations the engine tries every place.
  read.startsAfterNewlines = firstCharacter == 2 && (options & PCRE_NO_START_OPTIMIZE) == 0;
  // A lookbehind looks back at most the longest one's length from where it
  // stands, and it may stand inside another (directly or through a
  // subroutine call, never inside itself), so the lookbehinds of the text
  // together bound how far back a search looks. Characters count two units
  // at most.
  const std::size_t lookbehindReach =
      2 * facts.lookbehinds * static_cast<std::size_t>(longestLookbehind > 0 ? longestLookbehind : 0);
  // One character for \b, \B and the newline checks before a place, one more
  // so that the window's first unit is never looked at.
  read.contextUnits = lookbehindReach + 2 * 2;
  read.matchStartReachUnits = facts.hasMatchStartReset ? lookbehindReach : 0;
  // The look is skipped only where the start optimisations are.
  read.hasRequiredCharacter = requiredCharacter != 0 && (options & PCRE_NO_START_OPTIMIZE) == 0;
  return read;
}

}  // namespace tarnwick
