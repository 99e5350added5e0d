// The program's way of searching: files streamed in blocks, standard input
// read in blocks of plain lines, every line through the line filter.
#pragma once

#include "driver/run.h"
#include "sources/file_stream.h"

namespace tarnwick {

class StreamingSearch final : public SearchMethod {
 public:
  std::unique_ptr<LineChecker> MakeChecker(const RunRequest& request, Reporter& reporter) override;
  void SearchFile(TextView fileName, LineChecker& checker) override;
  void SearchStdin(platform::ByteStream& input, StdoutWriter& writer, LineChecker& checker) override;

 private:
  FileReadBuffer buffer_;  // kept from one file to the next
};

}  // namespace tarnwick
