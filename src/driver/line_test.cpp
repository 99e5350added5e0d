#include "driver/line_test.h"

#include <limits>

#include "common/errors.h"
#include "common/fold_case.h"

namespace tarnwick {

namespace {

Text RunPattern(const RunState& state) {
  return state.CaseInsensitive ? FoldCase(state.Pattern) : state.Pattern;
}

}  // namespace

LineTest::LineTest(RunState& state, StdoutWriter& writer, SearchPath path)
    : state_(state), writer_(writer), pattern_(RunPattern(state)), path_(path), matcher_(pattern_) {}

bool LineTest::Qualifies(TextView line) {
  TextView searched = line;
  if (state_.CaseInsensitive) {
    folded_.assign(line);
    FoldCaseInPlace(folded_);
    searched = folded_;
  }
  bool matched;
  if (path_ == SearchPath::Straightforward) {
    // A matcher of its own for every line, every match counted.
    PatternMatcher lineMatcher(pattern_);
    matched = lineMatcher.CountMatches(searched) > 0;
  } else {
    matched = matcher_.HasMatch(searched);
  }
  return matched != state_.Inverse;
}

void LineTest::Report(TextView line, TextView sourceName) {
  // One header per run of qualifying lines from the same source: sources
  // without a qualifying line leave the last header name alone.
  if (state_.LastShownName != sourceName) {
    writer_.WriteLine({u"File: ", sourceName});
    state_.LastShownName = sourceName;
  }
  if (state_.ListFileNames) return;
  if (state_.CountLines) {
    if (state_.MatchCount == std::numeric_limits<std::int32_t>::max()) {
      Raise(ErrorKind::EIntOverflow, u"Integer overflow");
    }
    ++state_.MatchCount;
    return;
  }
  writer_.WriteLine({line});
}

void LineTest::CheckLine(TextView line, TextView sourceName) {
  if (Qualifies(line)) Report(line, sourceName);
}

}  // namespace tarnwick
