#include "driver/parallel_files.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <exception>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/byte_shortcuts.h"
#include "common/byte_source.h"
#include "common/errors.h"
#include "platform/platform.h"
#include "sources/byte_order_mark.h"
#include "sources/file_source.h"

namespace tarnwick {

namespace {

// Output that may wait in memory for all workers together, and how far ahead
// of the file being written a worker may start another: enough to keep both
// busy behind a slow reader of the output, little enough that memory stays
// small.
constexpr std::size_t kMostWaitingBytes = std::size_t{8} << 20;
constexpr std::size_t kMostFilesAhead = 256;


// The end of the last piece of a file: the file's end, wherever it is by then.
constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};

// How a worker leaves a file when the run ends before it: thrown where the
// worker waits or reads, caught where it takes its next file.
struct Stopped {};

// The bytes of a file from one line start to the next line start at or
// after a given offset: a piece of it. Where that line start is, reading
// tells: the piece ends just after the first LF at or after the offset
// before it, and the file's end, wherever it is by then, ends the last piece.
class PieceSource final : public ByteSource {
 public:
  // `from` is a line start; `to` the offset whose line start ends the piece
  // (kToTheEnd for the last).
  PieceSource(ByteSource& file, std::uint64_t from, std::uint64_t to, bool laterPiece)
      : file_(file), traits_(file.Traits()), from_(from), endSearchFrom_(to == kToTheEnd ? kToTheEnd : to - 1 - from) {
    traits_.laterPiece = laterPiece;
    file_.ReadFrom(from_);
  }

  const SourceTraits& Traits() const override { return traits_; }
  std::size_t Read(char* into, std::size_t room) override {
    if (ended_) return 0;
    std::size_t count = file_.Read(into, room);
    if (endSearchFrom_ != kToTheEnd && at_ + count > endSearchFrom_) {
      const std::size_t skip = at_ >= endSearchFrom_ ? 0 : static_cast<std::size_t>(endSearchFrom_ - at_);
      const void* lineFeed = std::memchr(into + skip, '\n', count - skip);
      if (lineFeed != nullptr) {
        count = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - into) + 1;
        ended_ = true;
      }
    }
    at_ += count;
    return count;
  }
  void ReadFrom(std::uint64_t offset) override {
    file_.ReadFrom(from_ + offset);
    at_ = offset;
    ended_ = false;
  }

 private:
  ByteSource& file_;
  SourceTraits traits_;
  const std::uint64_t from_;
  // Where, in the piece, the LF that ends it is looked for from.
  const std::uint64_t endSearchFrom_;
  std::uint64_t at_ = 0;
  bool ended_ = false;
};

// A regular file read by several workers at once, each from offsets of its
// own.
class SharedFileSource final : public ByteSource {
 public:
  SharedFileSource(const platform::ReadOnlyFile& file, const SourceTraits& traits) : file_(file), traits_(traits) {}

  const SourceTraits& Traits() const override { return traits_; }
  std::size_t Read(char* into, std::size_t room) override {
    const platform::IoResult result = file_.ReadAt(at_, into, room);
    if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
    at_ += result.count;
    return result.count;
  }
  void ReadFrom(std::uint64_t offset) override { at_ = offset; }

 private:
  const platform::ReadOnlyFile& file_;
  const SourceTraits& traits_;
  std::uint64_t at_ = 0;
};

// Where the first line that starts at or after `offset` starts, just after
// the first LF at or after offset - 1, when that is before `limit` - 1; the
// piece from there to the line start at `limit` is empty otherwise.
std::optional<std::uint64_t> LineStartBefore(ByteSource& file, std::uint64_t offset, std::uint64_t limit,
                                             std::string& bytes) {
  if (offset == 0) return 0;
  file.ReadFrom(offset - 1);
  std::uint64_t at = offset - 1;
  bytes.resize(64 << 10);
  while (limit == kToTheEnd || at < limit - 1) {
    std::size_t room = bytes.size();
    if (limit != kToTheEnd) room = static_cast<std::size_t>(std::min<std::uint64_t>(room, limit - 1 - at));
    const std::size_t count = file.Read(bytes.data(), room);
    if (count == 0) return std::nullopt;
    const std::size_t lineFeed = std::string_view(bytes.data(), count).find('\n');
    if (lineFeed != std::string_view::npos) return at + lineFeed + 1;
    at += count;
  }
  return std::nullopt;
}

}  // namespace

// Blocks of output in the order written, taken from the front. Not a
// deque, which allocates as it is made: there is one for every file.
class OutputBlocks {
 public:
  bool empty() const { return taken_ == blocks_.size(); }
  void emplace_back(const char* bytes, std::size_t size) { blocks_.emplace_back(bytes, size); }
  std::string TakeFront() {
    std::string block = std::move(blocks_[taken_++]);
    if (empty()) {
      blocks_.clear();
      taken_ = 0;
    }
    return block;
  }

 private:
  std::vector<std::string> blocks_;
  std::size_t taken_ = 0;
};

// Output of a file, or of a piece of one, as a worker searched it.
struct ParallelFiles::Part {
  OutputBlocks output;
  bool done = false;
  bool headerShown = false;  // of a whole file or a first piece
  std::int32_t count = 0;
  std::exception_ptr error;
  bool encodingError = false;
  // Of a piece: its number, and the nominal offsets its edges are found from.
  std::size_t piece = 0;
  std::uint64_t from = 0;
  std::uint64_t to = 0;
};

struct ParallelFiles::FileJob {
  Text name;
  // Searched by the writing thread at its turn: its name came before.
  bool searchedHere = false;
  // A file that is not regular, opened by its worker and left unread.
  std::optional<platform::ReadOnlyFile> handedOver;
  // A file searched in pieces: the file its first piece opened, which all
  // its pieces read, and what is known of it.
  std::shared_ptr<platform::ReadOnlyFile> file;
  SourceTraits pieceTraits;
  // The file whole, or its pieces in order: made when its worker opens it.
  std::vector<std::unique_ptr<Part>> parts;
  bool opened = false;
};

// The worker's output stream: every block its writer writes out goes to the
// part it is searching.
class ParallelFiles::OutputChannel final : public platform::ByteStream {
 public:
  OutputChannel(ParallelFiles& run, platform::FileType type) : run_(run), type_(type) {}

  void Into(Part* part) { part_ = part; }

  platform::FileType Type() override { return type_; }
  platform::IoResult Read(char*, std::size_t) override { return {}; }
  void SeekBack(std::size_t) override {}

  platform::IoResult Write(const char* bytes, std::size_t size) override {
    std::unique_lock lock(run_.mutex_);
    // The part being written always gets a block in, so that it cannot wait
    // behind the output of parts after it; it waits only for its own.
    run_.workersWake_.wait(lock, [&] {
      return run_.stopping_ || run_.waitingBytes_ + size <= kMostWaitingBytes ||
             (run_.writing_ == part_ && part_->output.empty());
    });
    if (run_.stopping_) throw Stopped{};
    part_->output.emplace_back(bytes, size);
    run_.waitingBytes_ += size;
    if (run_.writing_ == part_) run_.writerWakes_.notify_one();
    return {size, platform::error_code::kNone};
  }

 private:
  ParallelFiles& run_;
  const platform::FileType type_;
  Part* part_ = nullptr;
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

// A worker's own means of searching: a searcher and a reporter whose output
// goes into the part it searches.
class ParallelFiles::Worker {
 public:
  explicit Worker(ParallelFiles& run)
      : run_(run),
        channel_(run, run.outputType_),
        writer_(channel_),
        reporter_(run.request_, writer_),
        searcher_(run.request_, reporter_, run.blockSize_) {}

  // Searches a file whole, or its first piece, and cuts it into pieces when
  // it is large. Throws Stopped when the run ends first.
  void SearchFile(FileJob& job) {
    Part* first = nullptr;
    {
      std::lock_guard lock(run_.mutex_);
      job.parts.push_back(std::make_unique<Part>());
      first = job.parts.back().get();
      job.opened = true;
    }
    run_.writerWakes_.notify_one();
    channel_.Into(first);
    // Whether the file is cut into pieces is settled once it is open.
    struct Settle {
      ParallelFiles& run;
      ~Settle() {
        {
          std::lock_guard lock(run.mutex_);
          --run.unsettledFiles_;
        }
        run.workersWake_.notify_all();
      }
    };
    Settle settle{run_};
    Capture(*first, [&] {
      // Also where the file cannot be opened: no header is then its own.
      reporter_.BeginSource(job.name);
      platform::ReadOnlyFile opened = OpenFile(job.name);
      if (!IsRegularFile(opened)) {
        job.handedOver.emplace(std::move(opened));
        return;
      }
      const std::uint64_t size = opened.SizeAtOpen();
      if (!Splits(opened, size)) {
        FileSource file(job.name, std::move(opened), firstBlock_);
        StoppableSource source(file, run_.stopping_, run_.mutex_);
        searcher_.Search(source);
        return;
      }
      // The pieces share the one open file, and so its lease: opening it
      // again could fail while a writer waits for the lease to go.
      job.pieceTraits.name = job.name;
      job.pieceTraits.codePage = platform::SystemAnsiCodePage();
      job.pieceTraits.canReadAgain = true;
      const std::shared_ptr<platform::ReadOnlyFile> file =
          std::make_shared<platform::ReadOnlyFile>(std::move(opened));
      CutIntoPieces(job, *first, size, file);
      SharedFileSource shared(*file, job.pieceTraits);
      StoppableSource source(shared, run_.stopping_, run_.mutex_);
      SearchPiece(source, *first);
    });
  }

  // Searches a later piece of a file, read through the file its first piece
  // opened.
  void SearchPiece(FileJob& job, Part& piece) {
    channel_.Into(&piece);
    std::shared_ptr<platform::ReadOnlyFile> file;
    {
      std::lock_guard lock(run_.mutex_);
      file = job.file;
    }
    Capture(piece, [&] {
      SharedFileSource shared(*file, job.pieceTraits);
      StoppableSource source(shared, run_.stopping_, run_.mutex_);
      SearchPiece(source, piece);
    });
  }

 private:
  // Runs `search` on `part`, and takes down how it ended. The one place
  // besides the entry point that catches: an error of a worker's file
  // travels to the writing thread, which raises it at the file's turn.
  template <typename Search>
  void Capture(Part& part, Search&& search) {
    try {
      search();
      writer_.Flush();
    } catch (const Stopped&) {
      throw;
    } catch (const Error& error) {
      part.error = std::current_exception();
      part.encodingError = error.Kind() == ErrorKind::EEncodingError;
      writer_.FlushAtProcessEnd();
    } catch (...) {
      part.error = std::current_exception();
      writer_.FlushAtProcessEnd();
    }
    {
      std::lock_guard lock(run_.mutex_);
      part.headerShown = reporter_.HeaderShown();
      part.count = reporter_.TakeCount();
      part.done = true;
    }
    run_.writerWakes_.notify_one();
  }

  // Only text whose line ends are LF bytes is cut: bytes in a code page
  // whose ASCII bytes are its characters, without a mark to check to the
  // end first. Under -l a file is settled by its first qualifying line.
  // A file that is not cut is left where it starts, to be read as a whole.
  bool Splits(platform::ReadOnlyFile& file, std::uint64_t size) const {
    if (size < 2 * run_.pieceSize_ || run_.request_.ListFileNames) return false;
    if (!AsciiBytesAreCharacters(platform::SystemAnsiCodePage())) return false;
    char start[kLongestByteOrderMark];
    const platform::IoResult read = file.ReadAt(0, start, sizeof start);
    const bool splits = read.error == platform::error_code::kNone &&
                        SniffByteOrderMark(std::string_view(start, read.count)).encoding ==
                            FileEncoding::SystemCodePage;
    if (!splits && !file.SeekTo(0)) RaiseInOutError(platform::error_code::kIoDevice);
    return splits;
  }

  // The pieces after the first go to whichever workers come for them.
  void CutIntoPieces(FileJob& job, Part& first, std::uint64_t size,
                     const std::shared_ptr<platform::ReadOnlyFile>& file) {
    const std::uint64_t pieceSize = run_.pieceSize_;
    const std::uint64_t pieces = size / pieceSize;
    first.to = pieceSize;
    {
      std::lock_guard lock(run_.mutex_);
      job.file = file;
      for (std::uint64_t piece = 1; piece < pieces; ++piece) {
        auto part = std::make_unique<Part>();
        part->piece = piece;
        part->from = piece * pieceSize;
        // The last piece reads to the end, wherever it is by then.
        part->to = piece + 1 == pieces ? kToTheEnd : (piece + 1) * pieceSize;
        run_.waitingPieces_.emplace_back(&job, part.get());
        job.parts.push_back(std::move(part));
      }
    }
    run_.workersWake_.notify_all();
    run_.writerWakes_.notify_one();
  }

  void SearchPiece(ByteSource& source, const Part& piece) {
    const std::optional<std::uint64_t> from = LineStartBefore(source, piece.from, piece.to, edgeBytes_);
    if (!from) return;
    PieceSource bytes(source, *from, piece.to, piece.piece > 0);
    searcher_.Search(bytes);
  }

  ParallelFiles& run_;
  OutputChannel channel_;
  StdoutWriter writer_;
  Reporter reporter_;
  Searcher searcher_;
  std::string firstBlock_;
  std::string edgeBytes_;
};

ParallelFiles::ParallelFiles(const RunRequest& request, Reporter& reporter, StdoutWriter& writer,
                             Searcher& searcher, std::size_t blockSize, unsigned workers, std::uint64_t pieceSize)
    : request_(request),
      reporter_(reporter),
      writer_(writer),
      searcher_(searcher),
      blockSize_(blockSize),
      workerCount_(workers),
      pieceSize_(std::max<std::uint64_t>(pieceSize, 1)),
      outputType_(writer.OutputType()) {}

ParallelFiles::~ParallelFiles() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workersWake_.notify_all();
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
      writingJob_ = index;
    }
    workersWake_.notify_all();
    if (job.searchedHere) {
      SearchHere(job);
      continue;
    }
    reporter_.BeginSource(job.name);
    for (std::size_t at = 0;; ++at) {
      Part* part = nullptr;
      {
        std::unique_lock lock(mutex_);
        // The pieces of a file are all made when its first part is done.
        writerWakes_.wait(lock, [&] { return job.opened && (at < job.parts.size() || job.parts.front()->done); });
        if (at >= job.parts.size()) break;
        part = job.parts[at].get();
        writing_ = part;
      }
      workersWake_.notify_all();
      WritePart(*part);
      if (job.handedOver) break;
    }
    {
      std::lock_guard lock(mutex_);
      job.file.reset();
    }
    if (job.handedOver) SearchHere(job);
  }
}

void ParallelFiles::SearchHere(FileJob& job) {
  FileSource source(job.name, job.handedOver ? std::move(*job.handedOver) : OpenFile(job.name), firstBlock_);
  searcher_.Search(source);
}

// Writes a part's output as it comes; then its count joins the run's, and
// its error ends the run. The header of a file in pieces is the first
// piece's, or is written here before the first later piece with a
// qualifying line. A file with the UTF-8 mark that turns out malformed has
// written and counted nothing, whatever its lines held: its own error comes
// first.
void ParallelFiles::WritePart(Part& part) {
  // A first part wrote its header itself, with its first qualifying line.
  auto showHeader = [&] {
    if (part.piece > 0) reporter_.ShowHeaderHere();
  };
  for (;;) {
    std::string block;
    {
      std::unique_lock lock(mutex_);
      writerWakes_.wait(lock, [&] { return part.done || !part.output.empty(); });
      if (part.output.empty()) break;
      block = part.output.TakeFront();
      waitingBytes_ -= block.size();
    }
    workersWake_.notify_all();
    showHeader();
    writer_.WriteEncodedLines(block);
  }
  if (part.error && part.encodingError) std::rethrow_exception(part.error);
  if (part.piece == 0 && part.headerShown) reporter_.NoteHeaderShown();
  if (part.count > 0) showHeader();
  reporter_.AddCount(part.count);
  if (part.error) std::rethrow_exception(part.error);
}

// A worker: takes pieces that wait first, then the files in order, and
// searches on a stack as large as the run's own (the engine's recursion
// limit follows the stack).
void ParallelFiles::Work() {
  platform::RunOnLargeStack([this] {
    Worker worker(*this);
    try {
      for (;;) {
        FileJob* job = nullptr;
        Part* piece = nullptr;
        {
          std::unique_lock lock(mutex_);
          for (;;) {
            // With no file left to take, a worker stays while a file being
            // opened may still be cut into pieces.
            workersWake_.wait(lock, [&] {
              return stopping_ || !waitingPieces_.empty() ||
                     (nextJob_ < jobs_.size() && nextJob_ <= writingJob_ + kMostFilesAhead) ||
                     (nextJob_ >= jobs_.size() && unsettledFiles_ == 0);
            });
            if (stopping_) return;
            if (!waitingPieces_.empty()) {
              std::tie(job, piece) = waitingPieces_.front();
              waitingPieces_.pop_front();
              break;
            }
            if (nextJob_ >= jobs_.size()) return;
            job = jobs_[nextJob_++].get();
            if (!job->searchedHere) {
              ++unsettledFiles_;
              break;
            }
          }
        }
        if (piece != nullptr) {
          worker.SearchPiece(*job, *piece);
        } else {
          worker.SearchFile(*job);
        }
      }
    } catch (const Stopped&) {
    }
  });
}

}  // namespace tarnwick
