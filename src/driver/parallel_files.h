// Files searched on several threads, their output written in the run's
// order: stdout, stderr and the exit status are exactly those of searching
// one file after another.
//
// Workers search the files ahead of the one being written, each with a
// searcher and a reporter of its own whose output goes into memory. A large
// file is cut at line ends into pieces that several workers search at once.
// The writing thread takes the output of one file, or piece, after the
// other as it comes, adds each one's count to the run's, and raises its
// error only when everything before it is written: an error of a later file
// found early is never reported when an earlier one ends the run first. The
// output waiting in memory is bounded: a worker waits while it is full, and
// the worker of what is being written waits only for its own output.
//
// A file whose name came before in the run is searched by the writing thread
// itself, at its turn: whether its lines still stand under the last header
// written, or (under -l) can change the output at all, is known only then. So
// is a file that is not a regular file (a device or a pipe named as a file),
// whose reads may wait for ever: its worker opens it and hands it over
// unread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/run_request.h"
#include "common/stdout_writer.h"
#include "platform/text.h"
#include "search/reporter.h"
#include "search/searcher.h"

namespace tarnwick {

class ParallelFiles {
 public:
  // A file at least twice this large is searched in pieces of about this
  // size: large enough that opening the file again and finding a line end
  // cost nothing next to searching a piece. Tests choose small pieces.
  static constexpr std::uint64_t kPieceSize = std::uint64_t{8} << 20;

  // `searcher` reports to `reporter`, which writes to `writer`: the run's
  // own, for the files searched by the writing thread.
  ParallelFiles(const RunRequest& request, Reporter& reporter, StdoutWriter& writer, Searcher& searcher,
                std::size_t blockSize, unsigned workers, std::uint64_t pieceSize = kPieceSize);
  // Stops the workers and waits for them, also when the run ends with an
  // error.
  ~ParallelFiles();
  ParallelFiles(const ParallelFiles&) = delete;
  ParallelFiles& operator=(const ParallelFiles&) = delete;

  // Searches the named files, in their order.
  void Search(std::vector<Text> fileNames);

 private:
  struct Part;
  struct FileJob;
  class OutputChannel;
  class Worker;

  void Work();
  void SearchHere(FileJob& job);
  void WritePart(Part& part);

  const RunRequest& request_;
  Reporter& reporter_;
  StdoutWriter& writer_;
  Searcher& searcher_;
  const std::size_t blockSize_;
  const unsigned workerCount_;
  const std::uint64_t pieceSize_;
  const platform::FileType outputType_;
  std::string firstBlock_;  // of the files searched here

  // Everything below is shared with the workers, under mutex_.
  std::mutex mutex_;
  // The writing thread waits for the part it writes; workers wait for work
  // and for room for their output.
  std::condition_variable writerWakes_;
  std::condition_variable workersWake_;
  std::vector<std::unique_ptr<FileJob>> jobs_;
  std::size_t nextJob_ = 0;  // the next file a worker takes
  std::size_t writingJob_ = 0;  // the file whose output is being written
  const Part* writing_ = nullptr;  // the part of it being written
  // Pieces of large files that wait for a worker, in the run's order.
  std::deque<std::pair<FileJob*, Part*>> waitingPieces_;
  std::size_t waitingBytes_ = 0;  // output in memory, not yet written
  std::size_t unsettledFiles_ = 0;  // taken by workers, not yet known whether cut into pieces
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace tarnwick
