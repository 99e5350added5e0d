#include "driver/streaming_search.h"

#include <algorithm>

#include "driver/parallel_files.h"
#include "platform/address_space.h"
#include "sources/file_patterns.h"
#include "sources/file_source.h"
#include "sources/read_ahead_stdin_source.h"
#include "sources/stdin_source.h"

namespace tarnwick {

namespace {

// Under a limit on the address space, the threads that only make a run
// faster (standard input read ahead, a long line looked through in ranges)
// are not started: their stacks would take from the heap that the run may
// need, and more room could then fail where less passes.
bool RoomForHelpers() { return !platform::AddressSpaceLeft().has_value(); }

}  // namespace

void StreamingSearch::Begin(const RunRequest& request, Reporter& reporter, StdoutWriter& writer) {
  request_ = &request;
  reporter_ = &reporter;
  writer_ = &writer;
  searcher_.emplace(request, reporter, blockSize_, ranges_);
}

void StreamingSearch::SearchFiles(const std::vector<Text>& filePatterns) {
  // Output that cannot be written fails at its first line, as one file
  // after another does.
  if (bounds_.workers < 2 || writer_->OutputType() == platform::FileType::Unusable) {
    // One file after another: a long line may have every core.
    searcher_->UseThreads(RoomForHelpers() ? bounds_.workers : 1);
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
  // Several files are searched at once on every core: a long line of one
  // of them gets no more threads. One file is searched by the writing
  // thread, whose long line may have every core.
  searcher_->UseThreads(fileNames.size() == 1 && RoomForHelpers() ? bounds_.workers : 1);
  // Files open ahead leave room for those that the run opens at their turn.
  constexpr std::size_t kOpenedAtTheirTurn = 4;
  ParallelBounds bounds = bounds_;
  const std::size_t openable = platform::FilesThatMayStillBeOpened();
  bounds.mostFilesOpenAhead =
      std::min(bounds.mostFilesOpenAhead, openable > kOpenedAtTheirTurn ? openable - kOpenedAtTheirTurn : 0);
  ParallelFiles files(*request_, *reporter_, *writer_, *searcher_, blockSize_, bounds);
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
  const bool roomForHelpers = RoomForHelpers();
  searcher_->UseThreads(roomForHelpers ? bounds_.workers : 1);
  if (input.Type() == platform::FileType::Pipe && roomForHelpers) {
    ReadAheadStdinSource ahead(input, blockSize_, ReadAheadStdinSource::kBlocks, handOver,
                               streams.startReader, ReadAheadStdinSource::kWhenItPays);
    if (ahead.Started()) {
      searcher_->Search(ahead);
      return;
    }
  }
  StdinSource source(input, handOver);
  searcher_->Search(source);
}

}  // namespace tarnwick
