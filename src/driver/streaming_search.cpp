#include "driver/streaming_search.h"

#include "driver/parallel_files.h"
#include "sources/file_patterns.h"
#include "sources/file_source.h"
#include "sources/read_ahead_stdin_source.h"
#include "sources/stdin_source.h"

namespace tarnwick {

void StreamingSearch::Begin(const RunRequest& request, Reporter& reporter, StdoutWriter& writer) {
  request_ = &request;
  reporter_ = &reporter;
  writer_ = &writer;
  searcher_.emplace(request, reporter, blockSize_);
}

void StreamingSearch::SearchFiles(const std::vector<Text>& filePatterns) {
  // Output to a console goes out line by line as it is found, and output
  // that cannot be written fails at its first line: both stay with one
  // file after another.
  const platform::FileType output = writer_->OutputType();
  if (bounds_.workers < 2 || (output != platform::FileType::Disk && output != platform::FileType::Pipe)) {
    SearchMethod::SearchFiles(filePatterns);
    return;
  }
  std::vector<Text> fileNames;
  std::vector<platform::EntryKind> kinds;
  ForEachFile(filePatterns, [&fileNames, &kinds](TextView fileName, platform::EntryKind kind) {
    fileNames.emplace_back(fileName);
    kinds.push_back(kind);
  });
  if (fileNames.empty()) return;
  ParallelFiles files(*request_, *reporter_, *writer_, *searcher_, blockSize_, bounds_);
  files.Search(std::move(fileNames), std::move(kinds));
}

void StreamingSearch::SearchFile(TextView fileName) {
  FileSource source(fileName, firstBlock_);
  searcher_->Search(source);
}

void StreamingSearch::SearchStdin(const RunStreams& streams) {
  platform::ByteStream& input = streams.input;
  StdoutWriter& writer = streams.writer;
  const auto handOver = [&writer] { writer.Flush(); };
  if (input.Type() == platform::FileType::Pipe) {
    ReadAheadStdinSource ahead(input, blockSize_, ReadAheadStdinSource::kBlocks, handOver, streams.startReader,
                               ReadAheadStdinSource::kWhenItPays);
    if (ahead.Started()) {
      searcher_->Search(ahead);
      return;
    }
  }
  StdinSource source(input, handOver);
  searcher_->Search(source);
}

}  // namespace tarnwick
