/*
 * Builds the regex engine, the scanner for required text and, where the engine allows it, the
 * window search from one pattern, then puts lines to the engine. Under -i both the pattern and
 * each line are folded, so folded text is compared with folded text.
 */
#include "search/line_matcher.h"

#include "common/fold_case.h"
#include "search/required_text.h"

namespace tarnwick {

namespace {

Text RunPattern(TextView pattern, bool caseInsensitive) {
  return caseInsensitive ? FoldCase(pattern) : Text(pattern);
}

}  // namespace

LineMatcher::LineMatcher(TextView pattern, bool caseInsensitive, std::size_t windowUnits)
    : caseInsensitive_(caseInsensitive), engine_(RunPattern(pattern, caseInsensitive)) {
  const RequiredText required = RequiredInEveryMatch(RunPattern(pattern, caseInsensitive), caseInsensitive);
  required_ = RequiredTextScanner::For(required, caseInsensitive);
  // Literal only with a scanner: ScreenCandidate's Match rests on the scanner having found the
  // text.
  patternIsLiteral_ = required.patternIsLiteral && required_ != nullptr;
  if (LineWindows::CanSearchInWindows(engine_))
    windows_ = std::make_unique<LineWindows>(engine_, windowUnits);
}

LineWindows::Outcome LineMatcher::AddToWindows(TextView units) {
  if (!caseInsensitive_) return windows_->Add(units);
  folded_.assign(units);
  FoldCaseInPlace(folded_);
  return windows_->Add(folded_);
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
