#include "driver/run.h"

#include <new>
#include <stdexcept>

#include "common/errors.h"
#include "common/failure_report.h"
#include "driver/command_line.h"
#include "driver/streaming_search.h"
#include "platform/platform.h"
#include "search/reporter.h"
#include "sources/file_patterns.h"

namespace tarnwick {

namespace {

void Search(const std::vector<Text>& commandLine, const RunStreams& streams, SearchMethod& method) {
  StdoutWriter& writer = streams.writer;
  const std::vector<Text> arguments = NonEmptyArguments(commandLine);
  if (arguments.empty()) {
    ShowUsage(writer);
    return;
  }
  RunRequest request;
  ClassifyArguments(arguments, request, writer);
  Reporter reporter(request, writer);
  method.Begin(request, reporter, writer);
  // The choice rests on whether a file pattern was given, not on whether it
  // finds a file: a pattern that finds nothing still leaves stdin unread.
  if (!request.FilePatterns.empty()) {
    method.SearchFiles(request.FilePatterns);
  } else {
    method.SearchStdin(streams);
  }
  reporter.Finish();
}

}  // namespace

void SearchMethod::SearchFiles(const std::vector<Text>& filePatterns) {
  ForEachFile(filePatterns, [this](TextView fileName, platform::EntryKind) { SearchFile(fileName); });
}

unsigned WorkersFor(unsigned processors) { return processors < 2 ? 0 : processors; }

int RunTarnwick(const std::vector<Text>& arguments, const RunStreams& streams, const RunThreads& threads) {
  StreamingSearch search(Searcher::kBlockSize, {.workers = threads.workers, .stackSize = threads.stackSize});
  return RunTarnwick(arguments, streams, search);
}

int RunTarnwick(const std::vector<Text>& arguments, const RunStreams& streams, SearchMethod& method) {
  StdoutWriter& writer = streams.writer;
  // The only place that catches: every error ends the run here, after the
  // output written so far has left.
  try {
    Search(arguments, streams, method);
    writer.FlushAtProcessEnd();
    return 0;
  } catch (const Error& error) {
    writer.FlushAtProcessEnd();
    WriteFailureReport(error.Kind(), error.Message(), error.RaiseSite(), streams.error);
  } catch (const std::bad_alloc&) {
    writer.FlushAtProcessEnd();
    WriteFailureReport(ErrorKind::EOutOfMemory, u"Out of memory", nullptr, streams.error);
  } catch (const std::length_error&) {
    writer.FlushAtProcessEnd();
    WriteFailureReport(ErrorKind::EOutOfMemory, u"Out of memory", nullptr, streams.error);
  }
  return 1;
}

}  // namespace tarnwick
