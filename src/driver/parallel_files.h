// Files searched on several threads, their output written in the run's
// order: stdout, stderr and the exit status are exactly those of searching
// one file after another.
//
// The run is one ordered list of slots, one for each file and one for each
// piece of a large file (right after the file, which is its first piece),
// each in a named state. Workers search the earliest waiting slots within a
// window ahead of the one being written, a few at each hand-off, each with a searcher and a
// reporter of its own whose output goes into memory; the writing thread
// writes the slot at the front of the list as its output comes. Where the
// front slot is still waiting, the writing thread searches it itself, so
// that the run goes on whatever the workers do, down to having none: a
// worker that cannot start, or that runs out of memory, leaves its work to
// the others: where its output is partly written, the writing thread searches
// its slot again and leaves out what is written.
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
// The output waiting in memory is bounded: a worker waits while it is full,
// and the worker of the front slot waits only for its own output to go.
//
// A file whose name came before in the run is searched by the writing thread
// at its turn, as a whole: whether its lines still stand under the last
// header written, or (under -l) whether it can change the output at all, is
// known only then. So is a file that is not plainly a regular file (a named
// pipe, a device): a worker never opens it ahead, and it is opened at its
// turn as one file after another would open it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "common/byte_source.h"
#include "common/run_request.h"
#include "common/stdout_writer.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "search/reporter.h"
#include "search/searcher.h"
#include "sources/file_pieces.h"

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
  // Stops the workers and waits for them, also when the run ends with an
  // error.
  ~ParallelFiles();
  ParallelFiles(const ParallelFiles&) = delete;
  ParallelFiles& operator=(const ParallelFiles&) = delete;

  // Searches the named files, in their order; `kinds` tells what the
  // listing knew of each (none: nothing known).
  void Search(std::vector<Text> fileNames, std::vector<platform::EntryKind> kinds = {});

 private:
  struct Slot;
  class OutputChannel;
  class Worker;
  enum class Outcome;

  void StartWorkers();
  // Slots that a worker takes at once, and those of them that it has
  // finished and not yet marked Done.
  static constexpr std::size_t kBatchSize = 16;
  using Batch = std::array<Slot*, kBatchSize>;
  struct Finished {
    Batch slots{};
    std::size_t count = 0;
  };

  void Work() noexcept;
  std::size_t TakeForWorker(Batch& batch);
  void GiveBack(Slot* const* slots, std::size_t count);
  // Mark the finished slots Done; PublishLocked under the mutex, telling
  // whether the writing thread may wait for one of them (the front, or a
  // piece being checked).
  bool PublishLocked(Finished& finished);
  void Publish(Finished& finished);
  void Finish(Slot& slot, Outcome outcome, Finished& finished);
  void SearchHere(Slot& slot, bool whole);
  bool WriteOut(Slot& slot);
  // Searches the open file of `slot`, cut into pieces when it is large
  // enough, with `search`; `here` on the writing thread.
  void SearchOpenFile(Slot& slot, platform::ReadOnlyFile file, std::string& firstBlock, std::string& scratch,
                      const std::function<void(ByteSource&)>& search, bool here);
  void SearchPiece(Slot& slot, const CutFile& cut, std::string& scratch,
                   const std::function<void(ByteSource&)>& search, bool here);
  void AwaitChecks(Slot& first);
  std::list<Slot>::iterator Find(const Slot& slot);

  const RunRequest& request_;
  Reporter& reporter_;
  StdoutWriter& writer_;
  Searcher& searcher_;
  const std::size_t blockSize_;
  const ParallelBounds bounds_;
  const platform::FileType outputType_;
  std::vector<Text> names_;  // the run's file names, which the slots name
  std::string firstBlock_;  // of the files searched here
  std::string scratch_;

  // Shared with the workers. The mutex guards the list and every field of
  // every slot but those fixed when the slot is made; stopping_ is also read
  // without it, where a worker looks at each read whether to go on.
  //
  // - slots_ holds every file and piece not yet written, in the run's order;
  //   its front is the one being written, and a slot leaves it only from
  //   there, once written. The pieces of a file go in right after it, made
  //   by whoever searches it while it is Searching: before anything after it
  //   is written.
  // - A slot's state moves only forward (Waiting or AtItsTurn, then
  //   Searching, then Done), but for a worker that runs out of memory: it
  //   puts its slot back to Waiting, while nothing of its output has been
  //   taken. A worker takes only Waiting slots; the writing thread takes the
  //   front whatever it waits for.
  // - Only a slot's searcher adds to its output, while it is Searching; only
  //   the writing thread takes from it, from the front.
  // - waitingBytes_ is the size of all the slots' output together.
  std::mutex mutex_;
  // Each waits for what its name says, or for the end: the writing thread
  // for output or a change of state of the front slot, workers for a slot
  // to take, or for room for their output (waitingForRoom_ of them), the
  // worker of the front slot for its own output to go.
  std::condition_variable writerWakes_;
  std::condition_variable workToTake_;
  std::condition_variable roomForOutput_;
  std::condition_variable frontOutputGone_;
  std::size_t waitingForRoom_ = 0;
  std::size_t idleWorkers_ = 0;  // waiting for a slot to take
  std::size_t movedSinceWake_ = 0;  // slots the window moved on by since an idle worker was woken
  std::list<Slot> slots_;
  std::size_t waitingBytes_ = 0;
  std::atomic<bool> stopping_ = false;
  std::vector<platform::LargeStackThread> threads_;
};

}  // namespace tarnwick
