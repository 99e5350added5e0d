// A whole run inside the test's own process, over scripted standard streams:
// the arguments as the command line would deliver them, standard input in
// scripted reads, and what the run wrote to standard output and to its error
// stream. The differential test, the hostile-input test and the whole-run
// fuzzer all run through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/stdout_writer.h"
#include "driver/parallel_files.h"
#include "driver/run.h"
#include "search/searcher.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "support/scripted_stream.h"

namespace tarnwick::testing {

struct InProcessRun {
  std::vector<Text> arguments;                  // after the program name
  std::vector<ScriptedStream::ReadStep> reads;  // standard input, read by read
  platform::FileType inputType = platform::FileType::Pipe;
  platform::FileType outputType = platform::FileType::Pipe;
  std::size_t writerCapacity = StdoutWriter::kDefaultCapacity;
  int failingWrite = 0;  // the write call (1-based) that fails with "disk full"; 0: none
  std::size_t blockSize = Searcher::kBlockSize;  // of the program's own search
  ParallelBounds bounds;   // of the program's own search: its workers, pieces and memory
  LineRangeBounds ranges;  // of the program's own search: how a long line is looked through in ranges
  // No thread can be started to read standard input ahead of the search.
  bool readerFailsToStart = false;
};

struct InProcessOutcome {
  int status = -1;
  std::string output;               // standard output bytes
  std::vector<std::size_t> writes;  // the size of every write to standard output
  std::string report;               // the error stream's bytes: the failure report, if any
};

// Runs the program's own search with the run's workers, or `method` when it
// is given.
InProcessOutcome RunInProcess(const InProcessRun& run, SearchMethod* method = nullptr);

// `input` as reads of `readSize` bytes each.
std::vector<ScriptedStream::ReadStep> ReadsOf(const std::string& input, std::size_t readSize);

// An argument as the command line delivers it: its bytes decoded so that
// they convert back to the very same bytes.
Text Argument(const std::string& bytes);

}  // namespace tarnwick::testing
