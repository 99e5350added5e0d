#include "sources/search_stdin.h"

#include "platform/platform.h"
#include "sources/stdin_reader.h"

namespace tarnwick {

void SearchStdin(RunState& state, LineChecker& checker, platform::ByteStream& input,
                 StdoutWriter& writer, SearchPath path) {
  state.SourceName = u"stdin";
  StdinReader reader(input, [&writer] { writer.Flush(); });
  Text line;
  while (!reader.AtEndOfInput()) {
    if (path == SearchPath::Straightforward) {
      reader.ReadInputLine(line);
      checker.CheckLine(line, state.SourceName);
      continue;
    }
    const std::string_view plainLines = reader.TakePlainLines();
    if (!plainLines.empty()) {
      checker.CheckEncodedLines(plainLines, state.SourceName);
    } else {
      checker.CheckEncodedLine(reader.ReadInputLineBytes(), state.SourceName);
    }
  }
}

}  // namespace tarnwick
