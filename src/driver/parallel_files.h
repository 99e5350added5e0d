// Files searched on several threads, their output written in the run's
// order: stdout, stderr and the exit status are exactly those of searching
// one file after another.
//
// The run is one ordered list of slots, one for each file and one for each
// piece of a large file (right after the file, which is its first piece),
// each in a named state. Each worker takes the earliest waiting slot within
// a window ahead of the one being written, and searches it with a searcher
// and a reporter of its own whose output goes into memory; the writing
// thread writes the slot at the front of the list as its output comes.
//
// The one progress rule: the writing thread waits only for work that a
// worker has already begun. Whatever is still waiting when the writing
// thread needs it (the front slot, the check of a piece that no worker has
// begun), it does itself, with the run's own searcher.
// So the run goes on whatever the workers do, down to having none; a
// worker that cannot start, or that runs out of memory, leaves its work to
// the others and to the writing thread.
//
// Every wait of the run, and what ends it. The run's end (stopping) ends
// every wait of a worker. No other wait is added.
//
// | who waits         | for                                  | made true and notified by           |
// |-------------------|--------------------------------------|-------------------------------------|
// | writing thread    | output of the front slot, or its end | the worker searching it (Searching) |
// |                   | (where not a console, finished slots | or, for the end, the worker of a    |
// |                   | a few together: WriterHasWork)       | slot after it; a worker that waits  |
// |                   |                                      | for room                            |
// | writing thread    | the check of a piece to end          | the worker checking it (ByWorker)   |
// | worker            | a slot to take (idle)                | whoever cuts a file or gives a slot |
// |                   |                                      | back, or moves the front on         |
// | worker            | room for its output (the worker of   | the writing thread, as it takes     |
// |                   | the front: its own output gone, on a | output or moves the front on        |
// |                   | condition of its own)                |                                     |
//
// A worker hands back its slot's result: its output blocks, how many lines
// qualified, its error. The writing thread alone applies the rules that tie
// the slots together (ReportEncodedLines and ReportCount on the run's
// reporter): the header before a file's first qualifying line, in whichever
// piece it is, the count, and the error, raised only when everything before
// it is written, so that an error of a later file found early is never
// reported when an earlier one ends the run first. A file with the UTF-8
// mark that turns out malformed writes nothing: its error comes first.
//
// An error ends the run at once: the workers are told to stop and are not
// waited for; what they use is theirs to keep alive until they end.
//
// The output waiting in memory is bounded: a worker waits while it is full,
// and the worker of the front slot waits only for its own output to go. At
// a console each line is handed over at its line end, so that the line of
// the front slot goes out as soon as it is found.
//
// A file whose name came before in the run is searched by the writing thread
// at its turn, as a whole: whether its lines still stand under the last
// header written, or (under -l) whether it can change the output at all, is
// known only then. So is a file that is not plainly a regular file (a named
// pipe, a device): a worker never opens it ahead, opens nothing after it
// until it is written, and it is opened at its turn as one file after
// another would open it. So is a file that a worker could not open ahead,
// for whatever reason: its turn gives the answer one file after another
// gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/run_request.h"
#include "common/stdout_writer.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "search/reporter.h"
#include "search/searcher.h"

namespace tarnwick {

// The bounds of the search on several threads. The defaults are the
// program's; tests choose small ones, so that every bound is reached.
struct ParallelBounds {
  // Threads that search files besides the writing thread.
  unsigned workers = 1;
  // A file at least twice this large is cut into pieces of about this size:
  // large enough that finding where a piece starts costs nothing next to
  // searching it.
  std::uint64_t pieceSize = std::uint64_t{8} << 20;
  // Output that may wait in memory for all workers together, and how many
  // slots ahead of the one being written a worker may start: enough to keep
  // every core busy behind a slow reader of the output, little enough that
  // memory stays small.
  std::size_t mostWaitingBytes = std::size_t{8} << 20;
  std::size_t mostSlotsAhead = 256;
  // Files that workers may hold open ahead of their turn at once: within
  // what the process may still open, so that the file at its turn always
  // can be.
  std::size_t mostFilesOpenAhead = 256;
  // The stack of each worker's thread: the run's, so that the regex engine's
  // recursion limit is the same on every thread.
  std::size_t stackSize = platform::kLargeStackSize;
  // Starts a worker's thread (a platform::LargeStackThread with a stack of
  // stackSize, as initialised, by default); false where it cannot. Tests make
  // it fail.
  std::function<bool(platform::LargeStackThread&, std::function<void()>)> startThread =
      [size = stackSize](platform::LargeStackThread& thread, std::function<void()> body) {
        return thread.Start(std::move(body), size);
      };
};

class ParallelFiles {
 public:
  // `searcher` reports to `reporter`, which writes to `writer`: the run's
  // own, for what the writing thread searches itself.
  ParallelFiles(const RunRequest& request, Reporter& reporter, StdoutWriter& writer, Searcher& searcher,
                std::size_t blockSize, const ParallelBounds& bounds);
  // Stops the workers; waits for them after a run that ended normally, and
  // leaves them to end on their own after an error.
  ~ParallelFiles();
  ParallelFiles(const ParallelFiles&) = delete;
  ParallelFiles& operator=(const ParallelFiles&) = delete;

  // Searches the named files, in their order; `kinds` tells what the
  // listing knew of each (none: nothing known).
  void Search(std::vector<Text> fileNames, std::vector<platform::EntryKind> kinds = {});

 private:
  struct Slot;
  class SlotList;
  class Worker;

  static void Work(SlotList& list) noexcept;
  void StartWorkers();
  void WriteFront(Slot& slot);
  void SearchHere(Slot& slot, bool whole);
  void AwaitChecks(Slot& first);

  const RunRequest& request_;
  Reporter& reporter_;
  StdoutWriter& writer_;
  Searcher& searcher_;
  const std::size_t blockSize_;
  const ParallelBounds bounds_;
  std::string firstBlock_;  // of the files searched here
  std::string scratch_;
  // Shared with the workers, which keep it alive as long as they run.
  std::shared_ptr<SlotList> slots_;
  std::vector<platform::LargeStackThread> threads_;
  bool workersStarted_ = false;
  bool ended_ = false;  // the run ended normally: the workers are waited for
};

}  // namespace tarnwick
