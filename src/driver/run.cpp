#include "driver/run.h"

#include <new>
#include <stdexcept>

#include "common/errors.h"
#include "common/failure_report.h"
#include "common/run_state.h"
#include "driver/command_line.h"
#include "driver/line_test.h"
#include "sources/search_files.h"
#include "sources/search_stdin.h"

namespace tarnwick {

namespace {

void Search(const std::vector<Text>& commandLine, const RunStreams& streams, SearchPath path) {
  StdoutWriter& writer = streams.writer;
  const std::vector<Text> arguments = NonEmptyArguments(commandLine);
  if (arguments.empty()) {
    ShowUsage(writer);
    return;
  }
  RunState state;
  ClassifyArguments(arguments, state, writer);
  LineTest lineTest(state, writer, path);
  // The choice rests on whether a file pattern was given, not on whether it
  // finds a file: a pattern that finds nothing still leaves stdin unread.
  if (!state.FilePatterns.empty()) {
    SearchFiles(state, lineTest, path);
  } else {
    SearchStdin(state, lineTest, streams.input, writer, path);
  }
  if (state.CountLines) writer.WriteLine({state.MatchCount, u" matches"});
}

}  // namespace

int RunTarnwick(const std::vector<Text>& arguments, const RunStreams& streams, SearchPath path) {
  StdoutWriter& writer = streams.writer;
  // The only place that catches: every error ends the run here, after the
  // output written so far has left.
  try {
    Search(arguments, streams, path);
    writer.FlushAtProcessEnd();
    return 0;
  } catch (const Error& error) {
    writer.FlushAtProcessEnd();
    WriteFailureReport(error.Kind(), error.Message(), error.RaiseSite());
  } catch (const std::bad_alloc&) {
    writer.FlushAtProcessEnd();
    WriteFailureReport(ErrorKind::EOutOfMemory, u"Out of memory", nullptr);
  } catch (const std::length_error&) {
    writer.FlushAtProcessEnd();
    WriteFailureReport(ErrorKind::EOutOfMemory, u"Out of memory", nullptr);
  }
  return 1;
}

}  // namespace tarnwick
