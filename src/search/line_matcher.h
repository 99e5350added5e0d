// The matcher of lines: the pattern (folded under -i), the regex engine that
// runs it, and the prefilter that answers for most lines without the engine.
//
// The prefilter is part of the matcher's answer. For a line it says "no
// match" (the line lacks what every match must hold), "match" (the pattern
// is plain text and the line holds it), or "ask the engine". For a block of
// lines it finds the next candidate line, so that the lines between are
// passed over without being looked at one by one. The caller never learns how
// an answer was found; every answer is the engine's, only cheaper.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/text.h"
#include "search/pattern_matcher.h"
#include "search/required_text_scanner.h"

namespace tarnwick {

enum class Screening {
  NoMatch,    // the pattern has no match in the line
  Match,      // it has one
  AskEngine,  // it may have one: only the engine can tell
};

class LineMatcher {
 public:
  // `pattern` as the command line gave it; `caseInsensitive` for -i.
  LineMatcher(TextView pattern, bool caseInsensitive);

  // Compiles the pattern if that was not done yet; raises the pattern's
  // errors. Every answer compiles it first, so that a bad pattern is reported
  // at the first line whatever that line holds.
  void Prepare() { engine_.Prepare(); }
  // Whether the pattern compiles; never raises.
  bool Compiles() { return engine_.Compiles(); }

  // Whether there is a prefilter; without one every screening says AskEngine
  // and blocks must be gone through line by line.
  bool Screens() const { return required_ != nullptr; }

  // The prefilter's answer for one whole line: as text, or as bytes whose
  // ASCII bytes are its ASCII characters (see common/byte_shortcuts.h).
  Screening Screen(std::string_view line);
  Screening Screen(TextView line);

  // Candidates in a block of lines, when Screens(): the offset at or after
  // `from` where the next line that may match holds what every match
  // requires, or npos when no further line may match. Calls for one block
  // go forward; StartBlock begins the next block.
  void StartBlock() { required_->NewText(); }
  std::size_t NextCandidate(std::string_view lines, std::size_t from) { return required_->FindIn(lines, from); }
  std::size_t NextCandidate(TextView lines, std::size_t from) { return required_->FindIn(lines, from); }
  // The answer for a candidate line: Match or AskEngine.
  Screening ScreenCandidate(std::string_view line) {
    Prepare();
    return patternIsLiteral_ && line.size() <= kLongestDecidedByLiteral ? Screening::Match
                                                                       : Screening::AskEngine;
  }
  Screening ScreenCandidate(TextView line) {
    Prepare();
    // The engine refuses to search text with an unpaired surrogate: no
    // match, which the literal alone cannot tell.
    return patternIsLiteral_ && line.size() <= kLongestDecidedByLiteral && IsWellFormedUtf16(line)
               ? Screening::Match
               : Screening::AskEngine;
  }

  // The engine's answer: whether the pattern has a match in `line` (folded
  // first under -i).
  bool Matches(TextView line, PatternMatcher::Utf16 validity);

  // For a line looked at in parts, when Screens(): whether what every match
  // requires occurs in `part`, and how far an occurrence reaches (see
  // RequiredTextScanner::Reach).
  bool RequiredOccursIn(std::string_view part) const { return required_->OccursIn(part); }
  bool RequiredOccursIn(TextView part) const { return required_->OccursIn(part); }
  std::size_t RequiredReach() const { return required_->Reach(); }
  // Whether the pattern is its required literal and nothing else: a line of
  // at most kLongestDecidedByLiteral units that holds it has a match.
  bool PatternIsLiteral() const { return patternIsLiteral_; }

  // The engine resets its count of steps at every place where it starts a
  // match, so a literal pattern never reaches its match limit: the literal
  // found is the match in every line the engine takes at all (it refuses
  // longer ones: no match).
  static constexpr std::size_t kLongestDecidedByLiteral = 2'147'483'647;

 private:

  const bool caseInsensitive_;
  PatternMatcher engine_;
  // Finds what every match contains, when the pattern allows saying so.
  std::unique_ptr<RequiredTextScanner> required_;
  // The pattern is its required literal and nothing else.
  bool patternIsLiteral_ = false;
  Text folded_;  // the folded line under -i, kept to reuse its storage
};

}  // namespace tarnwick
