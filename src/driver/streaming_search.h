// The program's way of searching: each source opened as a byte source and
// searched by the one searcher; with more than one worker, the files of a
// run on several threads (parallel_files.h); standard input from a pipe read
// on a thread of its own, ahead of the search.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "driver/parallel_files.h"
#include "driver/run.h"
#include "search/searcher.h"

namespace tarnwick {

class StreamingSearch final : public SearchMethod {
 public:
  // Tests choose small blocks and bounds, so that every edge of a block or
  // a piece and every bound is reached, and the number of workers. As many
  // threads as there are workers look through a long line where the run
  // has one source, or searches one file after another (`ranges` give the
  // rest of how).
  explicit StreamingSearch(std::size_t blockSize = Searcher::kBlockSize, ParallelBounds bounds = {},
                           LineRangeBounds ranges = {})
      : blockSize_(blockSize), bounds_(std::move(bounds)), ranges_(std::move(ranges)) {}

  void Begin(const RunRequest& request, Reporter& reporter, StdoutWriter& writer) override;
  void SearchFiles(const std::vector<Text>& filePatterns) override;
  void SearchFile(TextView fileName) override;
  void SearchStdin(const RunStreams& streams) override;

 private:
  const std::size_t blockSize_;
  const ParallelBounds bounds_;
  const LineRangeBounds ranges_;
  const RunRequest* request_ = nullptr;
  Reporter* reporter_ = nullptr;
  StdoutWriter* writer_ = nullptr;
  std::optional<Searcher> searcher_;
  std::string firstBlock_;  // a file's first read, kept from one file to the next
};

}  // namespace tarnwick
