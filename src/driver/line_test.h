// The line test and report: decides whether a line qualifies (the pattern
// has a non-empty match in it, or has none under -v) and reports it under
// its file header, or only the header (-l), or counts it (-c).
#pragma once

#include "common/line_checker.h"
#include "common/run_state.h"
#include "common/search_path.h"
#include "common/stdout_writer.h"
#include "driver/pattern_matcher.h"

namespace tarnwick {

class LineTest final : public LineChecker {
 public:
  // The pattern is the run's, folded under -i; it is compiled at the first line.
  LineTest(RunState& state, StdoutWriter& writer, SearchPath path);

  void CheckLine(TextView line, TextView sourceName) override;

 private:
  bool Qualifies(TextView line);
  void Report(TextView line, TextView sourceName);

  RunState& state_;
  StdoutWriter& writer_;
  const Text pattern_;
  const SearchPath path_;
  PatternMatcher matcher_;  // compiled once and kept, on the fast path
  Text folded_;  // the folded line under -i, kept to reuse its storage
};

}  // namespace tarnwick
