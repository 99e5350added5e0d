#include "driver/streaming_search.h"

#include "search/line_filter.h"
#include "sources/stdin_source.h"

namespace tarnwick {

std::unique_ptr<LineChecker> StreamingSearch::MakeChecker(const RunRequest& request, Reporter& reporter) {
  return std::make_unique<LineFilter>(request, reporter);
}

void StreamingSearch::SearchFile(TextView fileName, LineChecker& checker) {
  StreamFileLines(fileName, checker, buffer_);
}

void StreamingSearch::SearchStdin(platform::ByteStream& input, StdoutWriter& writer, LineChecker& checker) {
  tarnwick::SearchStdin(input, writer, checker);
}

}  // namespace tarnwick
