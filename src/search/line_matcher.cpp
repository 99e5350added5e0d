#include "search/line_matcher.h"

#include "common/fold_case.h"
#include "search/required_text.h"

namespace tarnwick {

namespace {

Text RunPattern(TextView pattern, bool caseInsensitive) {
  return caseInsensitive ? FoldCase(pattern) : Text(pattern);
}

}  // namespace

LineMatcher::LineMatcher(TextView pattern, bool caseInsensitive)
    : caseInsensitive_(caseInsensitive), engine_(RunPattern(pattern, caseInsensitive)) {
  const RequiredText required = RequiredInEveryMatch(RunPattern(pattern, caseInsensitive), caseInsensitive);
  required_ = RequiredTextScanner::For(required, caseInsensitive);
  patternIsLiteral_ = required.patternIsLiteral && required_ != nullptr;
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
