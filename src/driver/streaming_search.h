// The program's way of searching: each source opened as a byte source and
// searched by the one searcher.
#pragma once

#include <optional>
#include <string>

#include "driver/run.h"
#include "search/searcher.h"

namespace tarnwick {

class StreamingSearch final : public SearchMethod {
 public:
  // Tests choose small blocks, so that every edge of a block is reached.
  explicit StreamingSearch(std::size_t blockSize = Searcher::kBlockSize) : blockSize_(blockSize) {}

  void Begin(const RunRequest& request, Reporter& reporter) override;
  void SearchFile(TextView fileName) override;
  void SearchStdin(platform::ByteStream& input, StdoutWriter& writer) override;

 private:
  const std::size_t blockSize_;
  std::optional<Searcher> searcher_;
  std::string firstBlock_;  // a file's first read, kept from one file to the next
};

}  // namespace tarnwick
