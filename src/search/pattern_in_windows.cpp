#include "search/pattern_in_windows.h"

#include <pcre.h>

#include "search/pattern_reader.h"

namespace tarnwick {

namespace {

using pattern_reader::Group;
using pattern_reader::PatternToken;
using Kind = PatternToken::Kind;

struct TextFacts {
  bool refused = false;
  bool setsMultiline = false;       // some (?...) option setting names m
  bool hasCircumflex = false;       // a ^ anywhere, in a class or not
  bool hasMatchStartReset = false;  // \K
  std::size_t lookbehinds = 0;
};

bool Contains(TextView text, TextView part) { return text.find(part) != TextView::npos; }

// Adds what one token tells.
void Add(const PatternToken& token, TextFacts& facts) {
  switch (token.kind) {
    case Kind::Escape:
      if (token.character == u'G' || token.character == u'C') facts.refused = true;
      if (token.character == u'K') facts.hasMatchStartReset = true;
      break;
    case Kind::Circumflex: facts.hasCircumflex = true; break;
    case Kind::Verb:
      if (token.text.starts_with(u"COMMIT") || token.text.starts_with(u"SKIP")) facts.refused = true;
      break;
    case Kind::GroupOpening:
      if (token.group == Group::Lookbehind || token.group == Group::NegativeLookbehind) ++facts.lookbehinds;
      if (token.group == Group::WithOptions && Contains(token.text, u"m")) facts.setsMultiline = true;
      break;
    case Kind::OptionSetting:
      if (Contains(token.text, u"m")) facts.setsMultiline = true;
      break;
    default: break;
  }
}

// Reads the pattern's tokens for what the compiled pattern does not tell.
// Every reading errs towards refusing. Where the tokens are read roughly,
// an escape is taken as one wherever a backslash starts it, also inside
// \Q...\E, a comment or a class, where it is not one. The inside of a class
// and of an escape (\p{^L}, \g{name}) is read roughly too: what would be an
// escape, a ^, a verb or a lookbehind outside it counts.
TextFacts ReadText(TextView pattern) {
  TextFacts facts;
  const pattern_reader::PatternTokens read = pattern_reader::ReadPattern(pattern);
  for (std::size_t i = 0; i < read.tokens.size(); ++i) {
    const PatternToken& token = read.tokens[i];
    Add(token, facts);
    const std::size_t lead = token.kind == Kind::Class ? 1 : token.kind == Kind::Escape ? 2 : 0;
    if (i >= read.roughFrom || lead == 0 || token.end <= token.begin + lead) continue;
    const TextView inside = pattern.substr(token.begin + lead, token.end - token.begin - lead);
    for (const PatternToken& part : pattern_reader::ReadRoughly(inside).tokens) Add(part, facts);
  }
  return facts;
}

}  // namespace

std::optional<PatternInWindows> ReadPatternForWindows(PatternMatcher& matcher) {
  const real_pcre16* compiled = matcher.Compiled();
  if (compiled == nullptr || !pcre_internals::EngineIsTheOneReadFrom()) return std::nullopt;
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
  const std::size_t lookbehindReach = 2 * facts.lookbehinds *
                                      static_cast<std::size_t>(longestLookbehind > 0 ? longestLookbehind : 0);
  // One character for \b, \B and the newline checks before a place, one more
  // so that the window's first unit is never looked at.
  read.contextUnits = lookbehindReach + 2 * 2;
  read.matchStartReachUnits = facts.hasMatchStartReset ? lookbehindReach : 0;
  // The look is skipped only where the start optimisations are.
  read.hasRequiredCharacter = requiredCharacter != 0 && (options & PCRE_NO_START_OPTIMIZE) == 0;
  return read;
}

}  // namespace tarnwick
