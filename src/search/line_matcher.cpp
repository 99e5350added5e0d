#include "search/line_matcher.h"

#include "common/fold_case.h"
#include "search/required_text.h"

namespace tarnwick {

namespace {

Text RunPattern(TextView pattern, bool caseInsensitive) {
  return caseInsensitive ? FoldCase(pattern) : Text(pattern);
}

// A literal pattern costs the engine one attempt per place in the line, so
// below this length it cannot reach its match limit (10,000,000): the literal
// found is the match. Longer lines go to the engine, which may give up on
// them.
constexpr std::size_t kLongestDecidedByLiteral = 1'000'000;

}  // namespace

LineMatcher::LineMatcher(TextView pattern, bool caseInsensitive)
    : caseInsensitive_(caseInsensitive), engine_(RunPattern(pattern, caseInsensitive)) {
  const RequiredText required = RequiredInEveryMatch(RunPattern(pattern, caseInsensitive), caseInsensitive);
  required_ = RequiredTextScanner::For(required, caseInsensitive);
  patternIsLiteral_ = required.patternIsLiteral && required_ != nullptr;
}

void LineMatcher::Prepare() { engine_.Prepare(); }

Screening LineMatcher::Screen(std::string_view line) {
  Prepare();
  if (required_ && !required_->OccursIn(line)) return Screening::NoMatch;
  return ScreenCandidate(line);
}

Screening LineMatcher::Screen(TextView line) {
  Prepare();
  if (required_ && !required_->OccursIn(line)) return Screening::NoMatch;
  return ScreenCandidate(line);
}

void LineMatcher::StartBlock() { required_->NewText(); }

std::size_t LineMatcher::NextCandidate(std::string_view lines, std::size_t from) {
  return required_->FindIn(lines, from);
}

std::size_t LineMatcher::NextCandidate(TextView lines, std::size_t from) {
  return required_->FindIn(lines, from);
}

Screening LineMatcher::ScreenCandidate(std::string_view line) {
  Prepare();
  return patternIsLiteral_ && line.size() <= kLongestDecidedByLiteral ? Screening::Match
                                                                     : Screening::AskEngine;
}

Screening LineMatcher::ScreenCandidate(TextView line) {
  Prepare();
  // The engine refuses to search text with an unpaired surrogate: no match,
  // which the literal alone cannot tell.
  return patternIsLiteral_ && line.size() <= kLongestDecidedByLiteral && IsWellFormedUtf16(line)
             ? Screening::Match
             : Screening::AskEngine;
}

bool LineMatcher::Matches(TextView line, PatternMatcher::Utf16 validity) {
  TextView searched = line;
  if (caseInsensitive_) {
    folded_.assign(line);
    FoldCaseInPlace(folded_);
    searched = folded_;
  }
  return engine_.HasMatch(searched, validity);
}

}  // namespace tarnwick
