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
    // The reader knows its code page once it is open, at the first end test.
    const bool bytesSearchable = reader.InputCodePage() == platform::SystemAnsiCodePage() &&
                                 platform::BytesAreSearchable(reader.InputCodePage());
    // Lines go to the line test as bytes only when they are bytes in the
    // system code page (standard input may be a console with a code page of
    // its own) and that code page lets bytes be searched as they are.
    if (path == SearchPath::Straightforward || !bytesSearchable) {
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
