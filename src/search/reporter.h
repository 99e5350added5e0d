// The report of qualifying lines: the file header before the first
// qualifying line of each run of them from one source, the line itself, or
// only the header (-l), or only the count (-c), and the count line at the end.
//
// Every way of searching reports through one Reporter, so that the test that
// compares the program's search with the reference compares the searches and
// not two copies of the reporting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/line_checker.h"
#include "common/run_request.h"
#include "common/stdout_writer.h"
#include "platform/text.h"

namespace tarnwick {

class Reporter {
 public:
  Reporter(const RunRequest& request, StdoutWriter& writer);

  // Reports one qualifying line of `sourceName`. Stop when nothing further
  // from the source can change the output.
  SourceStep Report(TextView line, TextView sourceName);
  SourceStep Report(EncodedText line, TextView sourceName);

  // Whether qualifying lines are written one by one; when not (-l, -c),
  // ReportCount reports many at once.
  bool WritesLines() const { return !listFileNames_ && !countOnly_; }
  // Reports `count` qualifying lines of `sourceName` without their text.
  // Only when !WritesLines().
  SourceStep ReportCount(std::size_t count, TextView sourceName);

  // Whether no line of `sourceName` can change the output any more: its
  // header is the last written, under -l.
  bool Settled(TextView sourceName) const {
    return listFileNames_ && lastShownName_ == sourceName;
  }

  // A qualifying line written in parts, when WritesLines(): BeginLine writes
  // the header, WriteLinePart each part of the line's bytes in order, and
  // EndLine the line end. The output is exactly that of the whole line.
  void BeginLine(TextView sourceName);
  void WriteLinePart(EncodedText part);
  void WriteLinePart(TextView part);
  SourceStep EndLine();

  // Writes the count line under -c.
  void Finish();

  // Output held back for a source (see LineChecker::HoldOutput).
  void HoldOutput() { writer_.HoldOutput(); }
  void ReleaseHeldOutput() { writer_.ReleaseHeldOutput(); }
  // Whether up to `lines` more lines can be reported while output is held:
  // the output held is within its bound, and the count cannot pass its
  // limit.
  bool CanHoldMore(std::size_t lines) const;

 private:
  // Writes the header if this source's is not the last one written; Stop
  // when nothing more is to be done for the line (-l).
  SourceStep ShowHeader(TextView sourceName);
  void AddToCount(std::size_t lines);

  StdoutWriter& writer_;
  const bool listFileNames_;
  const bool countOnly_;
  // Lines counted under -c; never passes 2,147,483,647.
  std::int32_t matchCount_ = 0;
  // The name in the last file header written; empty until the first header.
  Text lastShownName_;
  Text decoded_;  // a line given as bytes, decoded; kept to reuse its storage
  // Of a line written in parts: its code page, and the bytes after the last
  // point where the decoder was at rest, written with what follows them.
  platform::CodePage partsCodePage_ = platform::kUtf8CodePage;
  std::string held_;
  // Of a line written in parts as text: a high surrogate that ended the last
  // part, written with the low one that may begin the next; 0 for none.
  char16_t unfinishedUnit_ = 0;
  void WritePiece(std::string_view bytes);
};

}  // namespace tarnwick
