// The frame of a run: the command line, one source of lines, the count line,
// and the failure rule that turns any error into a report and exit status 1.
#pragma once

#include <memory>
#include <vector>

#include "common/run_request.h"
#include "common/stdout_writer.h"
#include "common/thread_start.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

class Reporter;

// Where a run reads standard input from and writes its output and its
// failure report to, and how it starts the thread that reads standard input
// from a pipe ahead of the search.
struct RunStreams {
  platform::ByteStream& input;
  StdoutWriter& writer;
  platform::ByteStream& error;
  ThreadStart startReader = StartThread;
};

// How a run reads its sources and tests their lines. The program has one
// way (StreamingSearch); the tests bring a second, the straightforward
// reference, to compare it with. Both report through the run's Reporter.
class SearchMethod {
 public:
  virtual ~SearchMethod() = default;
  // Before the first source: the run's request, the reporter of its
  // qualifying lines, and the writer it reports to.
  virtual void Begin(const RunRequest& request, Reporter& reporter, StdoutWriter& writer) = 0;
  // Searches the files that the file patterns name, in their order: by
  // default one after another.
  virtual void SearchFiles(const std::vector<Text>& filePatterns);
  // Searches the named file.
  virtual void SearchFile(TextView fileName) = 0;
  // Searches the run's standard input; output waiting in its writer goes
  // out before every read that may wait.
  virtual void SearchStdin(const RunStreams& streams) = 0;
};

// The threads that search a run's files besides its own, and the stack of
// each (the run's own).
struct RunThreads {
  unsigned workers = 0;
  std::size_t stackSize = platform::kLargeStackSize;
};

// How many workers a run takes where `processors` may run it: one for each,
// and none where there is only one (its files are then searched one after
// another).
unsigned WorkersFor(unsigned processors);

// Runs the search that `arguments` (those after the program name) ask for.
// Returns the exit status: 0 after a normal end, 1 after an error, reported
// on the error stream. Output held by the writer is written out in both cases.
int RunTarnwick(const std::vector<Text>& arguments, const RunStreams& streams, const RunThreads& threads);

// The same, searching by `method`.
int RunTarnwick(const std::vector<Text>& arguments, const RunStreams& streams, SearchMethod& method);

}  // namespace tarnwick
