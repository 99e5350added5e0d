/*
 * Runs the program inside the test by handing scripted streams to RunTarnwick and copying what
 * they recorded into the outcome. ReadsOf and Argument prepare the input of such a run.
 */
#include "support/in_process_run.h"

#include "driver/streaming_search.h"
#include "platform/utf8.h"
#include "support/waited_threads.h"

namespace tarnwick::testing {

InProcessOutcome RunInProcess(const InProcessRun& run, SearchMethod* method) {
  ScriptedStream input;
  input.type = run.inputType;
  input.reads.assign(run.reads.begin(), run.reads.end());
  ScriptedStream output;
  output.type = run.outputType;
  if (run.failingWrite > 0)
    output.failingWrites.push_back({run.failingWrite, platform::error_code::kDiskFull});
  ScriptedStream error;
  InProcessOutcome outcome;
  {
    // Destroyed before the streams: no thread reads them afterwards.
    WaitedThreads threads;
    StdoutWriter writer(output, run.writerCapacity);
    const RunStreams streams{input, writer, error,
                             run.readerFailsToStart ? ThreadStart(FailToStart) : threads.Start()};
    StreamingSearch search(run.blockSize, run.bounds, run.ranges);
    outcome.status = RunTarnwick(run.arguments, streams, method != nullptr ? *method : search);
  }
  // Taken after the inner block, when the writer, the search and the threads are gone, so the
  // streams are in their final state.
  outcome.output = output.written;
  outcome.writes = output.writes;
  outcome.report = error.written;
  return outcome;
}

std::vector<ScriptedStream::ReadStep> ReadsOf(const std::string& input, std::size_t readSize) {
  std::vector<ScriptedStream::ReadStep> reads;
  // Ten bytes with a readSize of 4 become reads of 4, 4 and 2; empty input gives no reads.
  // readSize must be above 0, or `at` would never advance.
  for (std::size_t at = 0; at < input.size(); at += readSize) reads.push_back({input.substr(at, readSize)});
  return reads;
}

Text Argument(const std::string& bytes) {
  Text text;
  platform::utf8::Decode(bytes, platform::utf8::IllFormed::Lossless, text);
  return text;
}

}  // namespace tarnwick::testing
