#include "sources/search_stdin.h"

#include "platform/platform.h"
#include "sources/stdin_reader.h"

namespace tarnwick {

void SearchStdin(RunState& state, LineChecker& checker, platform::ByteStream& input,
                 StdoutWriter& writer) {
  state.SourceName = u"stdin";
  StdinReader reader(input, [&writer] { writer.Flush(); });
  Text line;
  while (!reader.AtEndOfInput()) {
    reader.ReadInputLine(line);
    checker.CheckLine(line, state.SourceName);
  }
}

}  // namespace tarnwick
