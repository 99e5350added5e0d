#include "driver/streaming_search.h"

#include "sources/file_source.h"
#include "sources/stdin_source.h"

namespace tarnwick {

void StreamingSearch::Begin(const RunRequest& request, Reporter& reporter) {
  searcher_.emplace(request, reporter, blockSize_);
}

void StreamingSearch::SearchFile(TextView fileName) {
  FileSource source(fileName, firstBlock_);
  searcher_->Search(source);
}

void StreamingSearch::SearchStdin(platform::ByteStream& input, StdoutWriter& writer) {
  StdinSource source(input, [&writer] { writer.Flush(); });
  searcher_->Search(source);
}

}  // namespace tarnwick
