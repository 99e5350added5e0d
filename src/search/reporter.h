// The report of qualifying lines: it only receives. The file header before
// the first qualifying line of each run of them from one source, the line
// itself, or only the header (-l), or only the count (-c), and the count line
// at the end.
//
// Every way of searching reports through one Reporter, so that the test that
// compares the program's search with the reference compares the searches and
// not two copies of the reporting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/byte_shortcuts.h"
#include "common/run_request.h"
#include "common/stdout_writer.h"
#include "platform/text.h"
#include "search/part_decoder.h"
#include "search/unit_text.h"

namespace tarnwick {

// What the search does after a line is reported.
enum class ReportStep {
  Continue,
  // Nothing further of the source can change the output (under -l, once its
  // header is written): the search of the source may stop.
  Stop,
};

// What of the run's report a reporter makes.
enum class ReportScope {
  // The whole report: headers, lines and the count.
  WholeRun,
  // The lines of one part of it, a file or a piece of one searched ahead of
  // its turn: no header and no count of its own. Whoever puts the parts
  // together writes them, with ReportEncodedLines and ReportCount.
  PartOfRun,
};

class Reporter {
 public:
  Reporter(const RunRequest& request, StdoutWriter& writer, ReportScope scope = ReportScope::WholeRun);

  // The lines reported from now on are of the source named `name`, which
  // must outlive its lines.
  void BeginSource(TextView name);

  // Reports one qualifying line.
  ReportStep Report(TextView line);
  ReportStep Report(EncodedText line);

  // Whether qualifying lines are written one by one; when not (-l, -c),
  // ReportCount reports many at once.
  bool WritesLines() const { return !listFileNames_ && !countOnly_; }
  // Reports `count` qualifying lines without their text. Only when
  // !WritesLines().
  ReportStep ReportCount(std::size_t count);
  // Reports qualifying lines already encoded and ended for this output, as a
  // reporter of a part of the run wrote them; the last may be unfinished,
  // to be finished by the next call. Only when WritesLines().
  void ReportEncodedLines(std::string_view lines);
  // Qualifying lines reported since BeginSource.
  std::uint64_t LinesReported() const { return linesReported_; }

  // Whether no line of the source can change the output any more: under -l,
  // its name is in the last header written.
  bool Settled() const { return listFileNames_ && headerShown_; }

  // A qualifying line written in parts, when WritesLines(): BeginLine writes
  // the header, WriteLinePart each part of the line in order, and EndLine
  // the line end. The output is exactly that of the whole line.
  void BeginLine(const UnitText<char>& bytes);
  void BeginLine(const UnitText<char16_t>& text);
  void WriteLinePart(std::string_view part);
  void WriteLinePart(TextView part);
  ReportStep EndLine();

  // Writes the count line under -c.
  void Finish();

  // Output withheld for a source that learns only at its end whether its
  // lines may be reported (see StdoutWriter::Withhold).
  void Withhold() { writer_.Withhold(); }
  void Release() { writer_.Release(); }
  // Whether up to `lines` more lines can be reported while output is
  // withheld: the output withheld is within its bound, and the count cannot
  // pass its limit.
  bool CanWithhold(std::size_t lines) const;

 private:
  // Writes the source's header if its name is not in the last one written;
  // Stop when nothing more is to be done for the line (-l).
  ReportStep ShowHeader();
  ReportStep Qualify(std::size_t lines);
  void Count(std::size_t lines);
  void WriteRun(std::string_view bytes);

  StdoutWriter& writer_;
  const ReportScope scope_;
  const bool listFileNames_;
  const bool countOnly_;
  // Lines counted under -c for the whole run; never passes 2,147,483,647.
  std::int32_t matchCount_ = 0;
  std::uint64_t linesReported_ = 0;
  // The name in the last file header written; empty until the first header.
  Text lastShownName_;
  // The source being searched, and whether its name is lastShownName_.
  TextView sourceName_;
  bool headerShown_ = false;
  Text decoded_;  // a line given as bytes, decoded; kept to reuse its storage
  // Of a line written in parts: its runs that decode alone.
  std::optional<PartDecoder<char>> byteParts_;
  PartDecoder<char16_t> textParts_{UnitText<char16_t>()};
};

}  // namespace tarnwick
