// The line test and report: decides whether a line qualifies (the pattern
// has a non-empty match in it, or has none under -v) and reports it under
// its file header, or only the header (-l), or counts it (-c).
//
// On the fast path the pattern is compiled once, only the first match of a
// line is looked for, and when every match must contain one of a few ASCII
// literals, lines without them are passed over without decoding them or
// running the regex engine (likewise a run of characters of an ASCII
// class). The straightforward path decodes every line and
// runs a freshly compiled pattern over it; both write the same bytes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/line_checker.h"
#include "common/run_state.h"
#include "common/search_path.h"
#include "common/stdout_writer.h"
#include "driver/required_text_scanner.h"
#include "driver/pattern_matcher.h"

namespace tarnwick {

class LineTest final : public LineChecker {
 public:
  // The pattern is the run's, folded under -i; it is compiled at the first line.
  LineTest(RunState& state, StdoutWriter& writer, SearchPath path);

  void CheckLine(TextView line, TextView sourceName) override;
  void CheckEncodedLine(std::string_view line, TextView sourceName) override;
  void CheckLines(TextView lines, TextView sourceName) override;
  void CheckEncodedLines(std::string_view lines, TextView sourceName) override;
  bool SourceSettled(TextView sourceName) const override;

 private:
  // Whether the pattern matches `text` (folded first under -i).
  bool Matches(TextView text, PatternMatcher::Utf16 validity);
  const Text& Decoded(std::string_view line);
  // The regex test of one line, given as bytes or as text.
  bool TestLine(std::string_view line);
  bool TestLine(TextView line);
  // The same for a line known to hold the required text.
  template <typename Char>
  bool TestLineHoldingRequiredText(std::basic_string_view<Char> line);

  // Writes the header if this source's is not the last one written; false
  // when nothing more is to be done for the line (-l).
  bool ShowHeader(TextView sourceName);
  void CountLines(std::size_t lines);
  void Report(TextView line, TextView sourceName);
  void Report(std::string_view line, TextView sourceName);

  template <typename Char>
  void CheckOne(std::basic_string_view<Char> line, TextView sourceName);
  template <typename Char>
  void CheckBlock(std::basic_string_view<Char> lines, TextView sourceName);
  template <typename Char>
  void CheckBlockByRequiredText(std::basic_string_view<Char> lines, TextView sourceName);
  template <typename Char>
  void CheckBlockInverseByRequiredText(std::basic_string_view<Char> lines, TextView sourceName);
  // Reports `count` qualifying lines, `lines` holding exactly them.
  template <typename Char>
  void ReportEvery(std::basic_string_view<Char> lines, std::size_t count, TextView sourceName);

  RunState& state_;
  StdoutWriter& writer_;
  const Text pattern_;
  const SearchPath path_;
  PatternMatcher matcher_;  // compiled once and kept, on the fast path
  // Finds what every match contains, when the pattern allows saying so.
  std::unique_ptr<RequiredTextScanner> required_;
  // The pattern is its required literal and nothing else.
  bool patternIsLiteral_ = false;
  Text folded_;   // the folded line under -i, kept to reuse its storage
  Text decoded_;  // the decoded line, likewise
};

}  // namespace tarnwick
