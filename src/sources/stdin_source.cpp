#include "sources/stdin_source.h"

#include <string>

#include "sources/stdin_reader.h"

namespace tarnwick {

namespace {

// A line longer than this is offered to the checker in parts of about this
// size: the reader's own block.
constexpr std::size_t kLongLinePart = StdinReader::kDefaultCapacity;

// Hands the line that `part` begins over: whole when it ends within the
// part or the checker takes lines only whole, in parts otherwise (standard
// input cannot be read again: the checker keeps what it needs). With
// `step` Stop the line is read to its end and dropped.
SourceStep CheckInputLine(StdinReader& reader, std::string_view part, SourceStep step, LineChecker& checker) {
  const platform::CodePage codePage = reader.InputCodePage();
  if (!reader.LineGoesOn()) {
    return step == SourceStep::Continue ? checker.CheckLine(EncodedText{part, codePage}, kStdinName) : step;
  }
  if (step == SourceStep::Stop) {
    while (reader.LineGoesOn()) reader.ReadInputLinePart(kLongLinePart);
    return step;
  }
  if (!checker.BeginLongLine(codePage, false, kStdinName)) {
    std::string line(part);
    while (reader.LineGoesOn()) line += reader.ReadInputLinePart(kLongLinePart);
    return checker.CheckLine(EncodedText{line, codePage}, kStdinName);
  }
  for (;;) {
    checker.CheckLongLinePart(part);
    if (!reader.LineGoesOn()) break;
    part = reader.ReadInputLinePart(kLongLinePart);
  }
  return checker.EndLongLine() == LongLineEnd::Stop ? SourceStep::Stop : SourceStep::Continue;
}

}  // namespace

void SearchStdin(platform::ByteStream& input, StdoutWriter& writer, LineChecker& checker) {
  StdinReader reader(input, [&writer] { writer.Flush(); });
  SourceStep step = SourceStep::Continue;
  while (!reader.AtEndOfInput()) {
    const std::string_view plainLines = reader.TakePlainLines();
    if (!plainLines.empty()) {
      if (step == SourceStep::Continue) {
        step = checker.CheckLines(EncodedText{plainLines, reader.InputCodePage()}, kStdinName);
      }
      continue;
    }
    step = CheckInputLine(reader, reader.ReadInputLinePart(kLongLinePart), step, checker);
  }
}

}  // namespace tarnwick
