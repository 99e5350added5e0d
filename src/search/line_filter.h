// The test of whole lines: decides whether each line of a block qualifies
// (the pattern has a non-empty match in it, or has none under -v) and reports
// the lines that do.
//
// Only the first match of a line is looked for. A block is gone through by
// the matcher's candidates, so that lines that cannot match are passed over
// without decoding them or running the regex engine; lines given as bytes
// are handled as bytes where their code page allows it
// (common/byte_shortcuts.h) and each decoded alone where not. Lines come as
// bytes in a code page (char) or as UTF-16 text (char16_t), through the same
// code.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/text.h"
#include "search/line_matcher.h"
#include "search/reporter.h"
#include "search/unit_text.h"

namespace tarnwick {

class LineFilter {
 public:
  LineFilter(LineMatcher& matcher, Reporter& reporter, bool inverse)
      : matcher_(matcher), reporter_(reporter), inverse_(inverse) {}

  template <typename Char>
  using View = std::basic_string_view<Char>;

  // Tests every line of `lines`, which holds whole lines (see
  // common/line_ends.h): only the last one may lack its line end. The
  // pattern's error, if it has one, is raised here, before anything of the
  // block is reported.
  template <typename Char>
  ReportStep CheckLines(View<Char> lines, const UnitText<Char>& text);

  // The engine's answer for one line that holds what every match requires.
  template <typename Char>
  bool CandidateMatches(View<Char> line, const UnitText<Char>& text);

  ReportStep Report(std::string_view line, const UnitText<char>& bytes);
  ReportStep Report(TextView line, const UnitText<char16_t>& text);

 private:
  // What a screening comes to for `line`: the engine answers where the
  // screening cannot.
  template <typename Char>
  bool Answer(Screening screening, View<Char> line, const UnitText<Char>& text);

  template <typename Char>
  ReportStep CheckBlock(View<Char> lines, const UnitText<Char>& text);
  template <typename Char>
  ReportStep CheckBlockByCandidates(View<Char> lines, const UnitText<Char>& text);
  template <typename Char>
  ReportStep CheckOne(View<Char> line, const UnitText<Char>& text);
  // Reports `count` qualifying lines, `lines` holding exactly them.
  template <typename Char>
  ReportStep ReportEvery(View<Char> lines, std::size_t count, const UnitText<Char>& text);

  LineMatcher& matcher_;
  Reporter& reporter_;
  const bool inverse_;
  Text decoded_;  // a line given as bytes, decoded for the engine
};

}  // namespace tarnwick
