#include "driver/parallel_files.h"

#include <optional>
#include <unordered_set>
#include <utility>

#include "common/byte_source.h"
#include "common/errors.h"
#include "platform/platform.h"
#include "sources/file_source.h"

namespace tarnwick {

namespace {

// Output that may wait in memory for all workers together, and how far ahead
// of the file being written a worker may start another: enough to keep both
// busy behind a slow reader of the output, little enough that memory stays
// small.
constexpr std::size_t kMostWaitingBytes = std::size_t{8} << 20;
constexpr std::size_t kMostFilesAhead = 256;

// How a worker leaves a file when the run ends before it: thrown where the
// worker waits or reads, caught where it takes its next file.
struct Stopped {};

}  // namespace

struct ParallelFiles::FileJob {
  Text name;
  // Searched by the writing thread at its turn, or handed back to it.
  bool searchedHere = false;
  // The worker's output for the file, in the order written.
  std::deque<std::string> output;
  bool done = false;
  bool headerShown = false;
  std::int32_t count = 0;
  std::exception_ptr error;
  bool encodingError = false;
  // A file that is not regular, opened by its worker and left unread.
  std::optional<platform::ReadOnlyFile> handedOver;
};

// The worker's output stream: every block its writer writes out goes to the
// file it is searching.
class ParallelFiles::OutputChannel final : public platform::ByteStream {
 public:
  OutputChannel(ParallelFiles& run, platform::FileType type) : run_(run), type_(type) {}

  void Into(FileJob* job, std::size_t index) {
    job_ = job;
    index_ = index;
  }

  platform::FileType Type() override { return type_; }
  platform::IoResult Read(char*, std::size_t) override { return {}; }
  void SeekBack(std::size_t) override {}

  platform::IoResult Write(const char* bytes, std::size_t size) override {
    std::unique_lock lock(run_.mutex_);
    run_.changed_.wait(lock, [&] {
      return run_.stopping_ || run_.writing_ == index_ || run_.waitingBytes_ + size <= kMostWaitingBytes;
    });
    if (run_.stopping_) throw Stopped{};
    job_->output.emplace_back(bytes, size);
    run_.waitingBytes_ += size;
    run_.changed_.notify_all();
    return {size, platform::error_code::kNone};
  }

 private:
  ParallelFiles& run_;
  const platform::FileType type_;
  FileJob* job_ = nullptr;
  std::size_t index_ = 0;
};

namespace {

// A file as a worker reads it: it stops reading when the run ends.
class StoppableSource final : public ByteSource {
 public:
  StoppableSource(ByteSource& source, const bool& stopping, std::mutex& mutex)
      : source_(source), stopping_(stopping), mutex_(mutex) {}

  const SourceTraits& Traits() const override { return source_.Traits(); }
  std::size_t Read(char* into, std::size_t room) override {
    CheckStopping();
    return source_.Read(into, room);
  }
  void ReadFrom(std::uint64_t offset) override {
    CheckStopping();
    source_.ReadFrom(offset);
  }

 private:
  void CheckStopping() {
    std::lock_guard lock(mutex_);
    if (stopping_) throw Stopped{};
  }

  ByteSource& source_;
  const bool& stopping_;
  std::mutex& mutex_;
};

}  // namespace

ParallelFiles::ParallelFiles(const RunRequest& request, Reporter& reporter, StdoutWriter& writer,
                             Searcher& searcher, std::size_t blockSize, unsigned workers)
    : request_(request),
      reporter_(reporter),
      writer_(writer),
      searcher_(searcher),
      blockSize_(blockSize),
      workerCount_(workers),
      outputType_(writer.OutputType()) {}

ParallelFiles::~ParallelFiles() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void ParallelFiles::Search(std::vector<Text> fileNames) {
  std::unordered_set<Text> seen;
  for (Text& name : fileNames) {
    auto job = std::make_unique<FileJob>();
    job->searchedHere = !seen.insert(name).second;
    job->name = std::move(name);
    jobs_.push_back(std::move(job));
  }
  for (unsigned i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });

  for (std::size_t index = 0; index < jobs_.size(); ++index) {
    FileJob& job = *jobs_[index];
    {
      std::lock_guard lock(mutex_);
      writing_ = index;
    }
    changed_.notify_all();
    if (job.searchedHere) {
      SearchHere(job);
      continue;
    }
    for (;;) {
      std::string block;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return job.done || !job.output.empty(); });
        if (job.output.empty()) break;
        block = std::move(job.output.front());
        job.output.pop_front();
        waitingBytes_ -= block.size();
      }
      changed_.notify_all();
      writer_.WriteEncodedLines(block);
    }
    if (job.searchedHere) {
      SearchHere(job);
    } else {
      WriteSearched(job);
    }
  }
}

void ParallelFiles::SearchHere(FileJob& job) {
  if (job.handedOver) {
    FileSource source(job.name, std::move(*job.handedOver), firstBlock_);
    job.handedOver.reset();
    searcher_.Search(source);
    return;
  }
  FileSource source(job.name, firstBlock_);
  searcher_.Search(source);
}

// After a worker's output: its count joins the run's, and its error ends the
// run. A file with the UTF-8 mark that turns out malformed has written and
// counted nothing, whatever its lines held: its own error comes first.
void ParallelFiles::WriteSearched(FileJob& job) {
  if (job.error && job.encodingError) std::rethrow_exception(job.error);
  reporter_.AddSearched(job.name, job.headerShown, job.count);
  if (job.error) std::rethrow_exception(job.error);
}

// A worker: takes the files in order, searches each on a stack as large as
// the run's own (the engine's recursion limit follows the stack), and hands
// back what it should not search.
void ParallelFiles::Work() {
  platform::RunOnLargeStack([this] {
    OutputChannel channel(*this, outputType_);
    StdoutWriter writer(channel);
    Reporter reporter(request_, writer);
    Searcher searcher(request_, reporter, blockSize_);
    std::string firstBlock;
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(mutex_);
        for (;;) {
          changed_.wait(lock, [&] {
            return stopping_ || nextJob_ >= jobs_.size() || nextJob_ <= writing_ + kMostFilesAhead;
          });
          if (stopping_ || nextJob_ >= jobs_.size()) return;
          index = nextJob_++;
          if (!jobs_[index]->searchedHere) break;
        }
      }
      FileJob& job = *jobs_[index];
      channel.Into(&job, index);
      std::optional<platform::ReadOnlyFile> handedOver;
      // The one place besides the entry point that catches: an error of a
      // worker's file travels to the writing thread, which raises it at the
      // file's turn.
      try {
        try {
          // Also where the file cannot be opened: no header is then its own.
          reporter.BeginSource(job.name);
          platform::ReadOnlyFile opened = OpenFile(job.name);
          if (IsRegularFile(opened)) {
            FileSource file(job.name, std::move(opened), firstBlock);
            StoppableSource source(file, stopping_, mutex_);
            searcher.Search(source);
            writer.Flush();
          } else {
            handedOver.emplace(std::move(opened));
          }
        } catch (const Stopped&) {
          throw;
        } catch (const Error& error) {
          job.error = std::current_exception();
          job.encodingError = error.Kind() == ErrorKind::EEncodingError;
          writer.FlushAtProcessEnd();
        } catch (...) {
          job.error = std::current_exception();
          writer.FlushAtProcessEnd();
        }
      } catch (const Stopped&) {
        return;
      }
      {
        std::lock_guard lock(mutex_);
        job.searchedHere = handedOver.has_value();
        job.handedOver = std::move(handedOver);
        job.headerShown = reporter.HeaderShown();
        job.count = reporter.TakeCount();
        job.done = true;
      }
      changed_.notify_all();
    }
  });
}

}  // namespace tarnwick
