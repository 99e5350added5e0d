#include "sources/stdin_source.h"

#include "sources/stdin_reader.h"

namespace tarnwick {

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
    const std::string_view line = reader.ReadInputLineBytes();
    if (step == SourceStep::Continue) {
      step = checker.CheckLine(EncodedText{line, reader.InputCodePage()}, kStdinName);
    }
  }
}

}  // namespace tarnwick
