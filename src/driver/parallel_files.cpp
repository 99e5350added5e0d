#include "driver/parallel_files.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/errors.h"
#include "sources/file_pieces.h"
#include "sources/file_source.h"

namespace tarnwick {

namespace {

// How a worker leaves its slot when the run ends before it: thrown where the
// worker waits or reads, caught where it takes its slots.
struct Stopped {};

// Blocks of output in the order written, taken from the front. Not a
// deque, which allocates as it is made: there is one for every slot.
class OutputBlocks {
 public:
  bool empty() const { return taken_ == blocks_.size(); }
  std::size_t Size() const { return size_; }
  void Add(const char* bytes, std::size_t size) {
    blocks_.emplace_back(bytes, size);
    size_ += size;
  }
  std::string TakeFront() {
    std::string block = std::move(blocks_[taken_++]);
    size_ -= block.size();
    if (empty()) Clear();
    return block;
  }
  void Clear() {
    blocks_.clear();
    taken_ = 0;
    size_ = 0;
  }

 private:
  std::vector<std::string> blocks_;
  std::size_t taken_ = 0;
  std::size_t size_ = 0;  // of the blocks not taken
};

// A source as a worker reads it: it stops reading when the run ends.
class StoppableSource final : public ByteSource {
 public:
  StoppableSource(ByteSource& source, const std::atomic<bool>& stopping) : source_(source), stopping_(stopping) {}

  const SourceTraits& Traits() const override { return source_.Traits(); }
  std::size_t Read(char* into, std::size_t room) override {
    if (stopping_.load(std::memory_order_relaxed)) throw Stopped{};
    return source_.Read(into, room);
  }
  void ReadFrom(std::uint64_t offset) override {
    if (stopping_.load(std::memory_order_relaxed)) throw Stopped{};
    source_.ReadFrom(offset);
  }

 private:
  ByteSource& source_;
  const std::atomic<bool>& stopping_;
};

}  // namespace

// How a worker's search of a slot ended.
enum class ParallelFiles::Outcome {
  Searched,       // its result is complete, an error included
  LeftToItsTurn,  // not plainly a regular file: the writing thread opens it at its turn
  OutOfMemory,    // the worker could not get the memory it needed
};

struct ParallelFiles::Slot {
  enum class State {
    Waiting,    // for a worker, or for the writing thread when it is the front
    AtItsTurn,  // for the writing thread only, when it is the front
    Searching,  // by a worker or by the writing thread
    Done,       // by a worker: its result is complete
  };

  // Fixed when the slot is made.
  TextView name;
  platform::EntryKind kind = platform::EntryKind::Unknown;  // what the listing told
  std::uint64_t piece = 0;  // a file is its own first piece
  // Under the mutex, but for the result (see parallel_files.h).
  State state = State::Waiting;
  // The file's pieces, once it is cut; what a later piece reads. Set when
  // the slot is made, or by its own searcher when it cuts the file.
  std::shared_ptr<const CutFile> cut;
  // Of a piece of a file that must be checked: a worker checks it now, and
  // it is known to be well-formed.
  bool checking = false;
  bool checked = false;
  // A file that a worker opened and found not to be a regular file after
  // all: it is read at its turn.
  std::optional<platform::ReadOnlyFile> opened;
  // The result of a worker's search: its output under the mutex, the rest
  // its searcher's while it is Searching.
  OutputBlocks output;
  std::uint64_t bytesTaken = 0;  // of its output, written out
  // Its worker ran out of memory after some of its output was written: the
  // writing thread searches it again, leaving out what is written.
  bool searchAgain = false;
  std::uint64_t lines = 0;   // qualifying lines
  std::exception_ptr error;
  bool encodingError = false;
};

// The worker's output stream: every block its writer writes out goes to the
// slot it searches.
class ParallelFiles::OutputChannel final : public platform::ByteStream {
 public:
  OutputChannel(ParallelFiles& run, platform::FileType type, Finished& finished)
      : run_(run), type_(type), finished_(finished) {}

  void Into(Slot* slot) { slot_ = slot; }

  platform::FileType Type() override { return type_; }
  platform::IoResult Read(char*, std::size_t) override { return {}; }
  void SeekBack(std::size_t) override {}

  platform::IoResult Write(const char* bytes, std::size_t size) override {
    std::unique_lock lock(run_.mutex_);
    // The front slot always gets a block in once its own output has gone,
    // so that it never waits behind the output of slots after it.
    const auto front = [&] { return &run_.slots_.front() == slot_; };
    const auto room = [&] {
      return run_.stopping_ || run_.waitingBytes_ + size <= run_.bounds_.mostWaitingBytes ||
             (front() && slot_->output.empty());
    };
    if (!room()) {
      // What the worker finished is not kept from the writing thread while
      // the worker waits for it.
      if (run_.PublishLocked(finished_)) run_.writerWakes_.notify_one();
      // The worker of the front slot waits for its own output to go, the
      // others for room: each is woken for what it waits for alone.
      while (!room()) {
        ++run_.waitingForRoom_;
        (front() ? run_.frontOutputGone_ : run_.roomForOutput_).wait(lock);
        --run_.waitingForRoom_;
      }
    }
    if (run_.stopping_) throw Stopped{};
    slot_->output.Add(bytes, size);
    run_.waitingBytes_ += size;
    if (front()) run_.writerWakes_.notify_one();
    return {size, platform::error_code::kNone};
  }

 private:
  ParallelFiles& run_;
  const platform::FileType type_;
  Finished& finished_;
  Slot* slot_ = nullptr;
};

// A worker's own means of searching: a searcher and a reporter of a part of
// the run, whose output goes into the slot it searches.
class ParallelFiles::Worker {
 public:
  explicit Worker(ParallelFiles& run)
      : run_(run),
        channel_(run, run.outputType_, finished_),
        writer_(channel_),
        reporter_(run.request_, writer_, ReportScope::PartOfRun),
        searcher_(run.request_, reporter_, run.blockSize_) {}

  // Searches `slot` and hands its result back; false when the worker gives
  // up for want of memory. The one place besides the entry point that
  // catches: an error of a slot travels to the writing thread, which raises
  // it at the slot's turn. Throws Stopped when the run ends first.
  bool Search(Slot& slot) {
    channel_.Into(&slot);
    Outcome outcome = Outcome::Searched;
    std::exception_ptr error;
    bool encodingError = false;
    try {
      outcome = SearchSlot(slot);
      writer_.Flush();
    } catch (const Stopped&) {
      throw;
    } catch (const std::bad_alloc&) {
      outcome = Outcome::OutOfMemory;
      error = std::current_exception();
    } catch (const Error& raised) {
      error = std::current_exception();
      encodingError = raised.Kind() == ErrorKind::EEncodingError;
    } catch (...) {
      error = std::current_exception();
    }
    if (error && outcome != Outcome::OutOfMemory) {
      // The output up to the error is part of the result.
      try {
        writer_.FlushAtProcessEnd();
      } catch (const std::bad_alloc&) {
        outcome = Outcome::OutOfMemory;
        error = std::current_exception();
      }
    }
    if (outcome == Outcome::Searched) {
      // The slot's result is its searcher's while it is Searching; it is
      // marked Done with the others of the hand-off.
      slot.lines = reporter_.LinesReported();
      slot.error = std::move(error);
      slot.encodingError = encodingError;
      finished_.slots[finished_.count++] = &slot;
      return true;
    }
    run_.Finish(slot, outcome, finished_);
    return outcome != Outcome::OutOfMemory;
  }

  // Marks the slots it finished Done.
  void Publish() { run_.Publish(finished_); }

 private:
  Outcome SearchSlot(Slot& slot) {
    // Named as its source, also where it cannot be opened or read: its
    // lines are counted from here.
    reporter_.BeginSource(slot.name);
    const auto search = [this](ByteSource& source) {
      StoppableSource stoppable(source, run_.stopping_);
      searcher_.Search(stoppable);
    };
    // Set only by the slot's own searcher, which this worker is now.
    if (const std::shared_ptr<const CutFile> cut = slot.cut) {
      Publish();
      run_.SearchPiece(slot, *cut, scratch_, search, false);
      return Outcome::Searched;
    }
    std::optional<platform::ReadOnlyFile> opening = platform::FileOpening::OpenAhead(slot.name, slot.kind);
    if (!opening) return Outcome::LeftToItsTurn;
    if (!IsRegularFile(*opening)) {
      std::lock_guard lock(run_.mutex_);
      slot.opened.emplace(std::move(*opening));
      return Outcome::LeftToItsTurn;
    }
    // A large file takes long: what is finished goes first.
    if (opening->SizeAtOpen() >= kLargeFile) Publish();
    run_.SearchOpenFile(slot, std::move(*opening), firstBlock_, scratch_, search, false);
    return Outcome::Searched;
  }

  // Large enough that marking the slots finished before it costs nothing
  // next to searching it.
  static constexpr std::uint64_t kLargeFile = 1 << 20;

  ParallelFiles& run_;
  Finished finished_;
  OutputChannel channel_;
  StdoutWriter writer_;
  Reporter reporter_;
  Searcher searcher_;
  std::string firstBlock_;
  std::string scratch_;
};

ParallelFiles::ParallelFiles(const RunRequest& request, Reporter& reporter, StdoutWriter& writer,
                             Searcher& searcher, std::size_t blockSize, const ParallelBounds& bounds)
    : request_(request),
      reporter_(reporter),
      writer_(writer),
      searcher_(searcher),
      blockSize_(blockSize),
      bounds_(bounds),
      outputType_(writer.OutputType()) {}

ParallelFiles::~ParallelFiles() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  workToTake_.notify_all();
  roomForOutput_.notify_all();
  frontOutputGone_.notify_all();
  for (platform::LargeStackThread& thread : threads_) thread.Join();
}

void ParallelFiles::Search(std::vector<Text> fileNames, std::vector<platform::EntryKind> kinds) {
  names_ = std::move(fileNames);
  std::unordered_set<TextView> seen;
  for (const Text& name : names_) {
    Slot& slot = slots_.emplace_back();
    slot.name = name;
    if (slots_.size() <= kinds.size()) slot.kind = kinds[slots_.size() - 1];
    if (!seen.insert(name).second) slot.state = Slot::State::AtItsTurn;
  }
  StartWorkers();

  for (;;) {
    Slot* front = nullptr;
    bool searchHere = false;
    bool atItsTurn = false;
    {
      std::unique_lock lock(mutex_);
      if (slots_.empty()) break;
      front = &slots_.front();
      const auto ready = [&] { return front->state != Slot::State::Searching || !front->output.empty(); };
      if (!ready()) {
        // Nobody idles while the writing thread waits.
        if (idleWorkers_ > 0) workToTake_.notify_all();
        writerWakes_.wait(lock, ready);
      }
      atItsTurn = front->state == Slot::State::AtItsTurn;
      searchHere = atItsTurn || front->state == Slot::State::Waiting;
      if (searchHere) front->state = Slot::State::Searching;
    }
    if (searchHere) {
      SearchHere(*front, atItsTurn);
    } else if (!WriteOut(*front)) {
      continue;
    }
    bool roomWaited = false;
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      slots_.pop_front();
      roomWaited = waitingForRoom_ > 0;
      // The window moves on by one slot: an idle worker is woken once it
      // has moved on by a hand-off's worth, not for every file.
      wake = idleWorkers_ > 0 && ++movedSinceWake_ >= kBatchSize;
      if (wake) movedSinceWake_ = 0;
    }
    if (wake) workToTake_.notify_one();
    if (roomWaited) roomForOutput_.notify_all();
  }
}

void ParallelFiles::StartWorkers() {
  // Without room for the threads' handles the run goes on without workers.
  try {
    threads_.reserve(bounds_.workers);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (unsigned i = 0; i < bounds_.workers; ++i) {
    platform::LargeStackThread& thread = threads_.emplace_back();
    if (!bounds_.startThread(thread, [this] { Work(); })) {
      threads_.pop_back();
      break;
    }
  }
}

// A worker: takes the earliest waiting slot until the run ends. Its own
// means of searching are made on its own (large) stack, as the engine's
// recursion limit follows the stack. A worker that cannot get the memory it
// needs ends, and the others, or the writing thread, do its work.
void ParallelFiles::Work() noexcept {
  Batch batch{};
  try {
    Worker worker(*this);
    for (;;) {
      const std::size_t taken = TakeForWorker(batch);
      if (taken == 0) return;
      for (std::size_t i = 0; i < taken; ++i) {
        if (worker.Search(*batch[i])) continue;
        worker.Publish();
        GiveBack(batch.data() + i + 1, taken - i - 1);
        return;
      }
      worker.Publish();
    }
  } catch (const Stopped&) {
  } catch (const std::bad_alloc&) {
  }
}

// Takes the earliest waiting slot within the window ahead of the front, and
// not after a slot that failed, which ends the run at its turn, together
// with the waiting slots right after it: several small files for one
// hand-off. 0 once the run ends.
std::size_t ParallelFiles::TakeForWorker(Batch& batch) {
  std::unique_lock lock(mutex_);
  std::size_t taken = 0;
  const auto take = [&] {
    if (stopping_) return true;
    std::size_t ahead = 0;
    for (Slot& slot : slots_) {
      if (ahead++ == bounds_.mostSlotsAhead) break;
      if (slot.state == Slot::State::Done && slot.error) break;
      // A piece of a large file is a hand-off of its own: the pieces of a
      // file are searched at once.
      if (slot.state == Slot::State::Waiting && (taken == 0 || !slot.cut)) {
        batch[taken++] = &slot;
        if (taken == batch.size() || slot.cut) break;
      } else if (taken > 0) {
        break;
      }
    }
    return taken > 0;
  };
  if (!take()) {
    ++idleWorkers_;
    workToTake_.wait(lock, take);
    --idleWorkers_;
  }
  if (stopping_) return 0;
  bool checking = false;
  for (std::size_t i = 0; i < taken; ++i) {
    Slot& slot = *batch[i];
    slot.state = Slot::State::Searching;
    // Its worker checks it first; the writing thread waits for that.
    if (slot.cut && slot.cut->MustBeChecked() && !slot.checked) checking = slot.checking = true;
  }
  lock.unlock();
  if (checking) writerWakes_.notify_one();
  return taken;
}

// Slots of a worker that gives up, not yet searched: to the others.
void ParallelFiles::GiveBack(Slot* const* slots, std::size_t count) {
  if (count == 0) return;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) {
      slots[i]->state = Slot::State::Waiting;
      slots[i]->checking = false;
    }
  }
  writerWakes_.notify_one();
  workToTake_.notify_all();
}

bool ParallelFiles::PublishLocked(Finished& finished) {
  bool front = false;
  for (std::size_t i = 0; i < finished.count; ++i) {
    Slot& slot = *finished.slots[i];
    slot.state = Slot::State::Done;
    // The writing thread may wait for the front, or for a piece's check.
    front = front || &slots_.front() == &slot || slot.checking;
    slot.checking = false;
  }
  finished.count = 0;
  return front;
}

void ParallelFiles::Publish(Finished& finished) {
  if (finished.count == 0) return;
  bool front = false;
  {
    std::lock_guard lock(mutex_);
    front = PublishLocked(finished);
  }
  if (front) writerWakes_.notify_one();
}

// A slot left to its turn, or given back for want of memory; with it the
// slots that its worker finished before.
void ParallelFiles::Finish(Slot& slot, Outcome outcome, Finished& finished) {
  bool front = false;
  bool givenBack = false;
  {
    std::lock_guard lock(mutex_);
    front = PublishLocked(finished) || slot.checking;
    slot.checking = false;
    if (outcome == Outcome::OutOfMemory) {
      // Searched again from its start, by another worker or at its turn.
      waitingBytes_ -= slot.output.Size();
      slot.output.Clear();
      slot.searchAgain = slot.bytesTaken > 0;
      slot.state = slot.searchAgain ? Slot::State::Done : Slot::State::Waiting;
      givenBack = !slot.searchAgain;
    } else {
      slot.state = Slot::State::AtItsTurn;
    }
    front = front || &slots_.front() == &slot;
  }
  if (front) writerWakes_.notify_one();
  if (givenBack) workToTake_.notify_one();
}

// Where `slot` stands in the list; under the mutex. Only for a file that is
// cut, where looking costs nothing next to searching it.
std::list<ParallelFiles::Slot>::iterator ParallelFiles::Find(const Slot& slot) {
  return std::find_if(slots_.begin(), slots_.end(), [&](const Slot& each) { return &each == &slot; });
}

void ParallelFiles::SearchOpenFile(Slot& slot, platform::ReadOnlyFile file, std::string& firstBlock,
                                   std::string& scratch, const std::function<void(ByteSource&)>& search,
                                   bool here) {
  // Under -l a file is settled by its first qualifying line: it is not cut.
  if (!request_.ListFileNames) {
    if (std::shared_ptr<const CutFile> cut = CutFile::Cut(slot.name, file, bounds_.pieceSize)) {
      // Made whole before they join the run, so that running out of memory
      // here leaves the run as it was: the file is then cut again.
      std::list<Slot> pieces;
      for (std::uint64_t piece = 1; piece < cut->Pieces(); ++piece) {
        Slot& later = pieces.emplace_back();
        later.name = slot.name;
        later.piece = piece;
        later.cut = cut;
      }
      {
        std::lock_guard lock(mutex_);
        slot.cut = cut;
        slots_.splice(std::next(Find(slot)), pieces);
      }
      workToTake_.notify_all();
      SearchPiece(slot, *cut, scratch, search, here);
      return;
    }
  }
  FileSource source(slot.name, std::move(file), firstBlock);
  search(source);
}

// A piece of a file that must be checked is checked by its worker before it
// is searched; the writing thread makes sure of all the file's pieces
// before it searches or writes anything of the first.
void ParallelFiles::SearchPiece(Slot& slot, const CutFile& cut, std::string& scratch,
                                const std::function<void(ByteSource&)>& search, bool here) {
  FilePiece piece(cut, slot.piece, scratch);
  if (cut.MustBeChecked()) {
    if (here) {
      if (slot.piece == 0) AwaitChecks(slot);
    } else {
      {
        std::lock_guard lock(mutex_);
        slot.checking = true;
      }
      struct Checked {
        ParallelFiles& run;
        Slot& slot;
        bool well = false;
        ~Checked() {
          {
            std::lock_guard lock(run.mutex_);
            slot.checking = false;
            slot.checked = well;
          }
          run.writerWakes_.notify_one();
        }
      } checked{*this, slot};
      piece.CheckWellFormed(scratch);
      checked.well = true;
    }
  }
  search(piece);
}

// On the writing thread, before anything of a file that must be checked is
// written: every piece is checked, by a worker that is at it or here. The
// first that is not well-formed, or whose check failed, ends the run, with
// nothing of the file written.
void ParallelFiles::AwaitChecks(Slot& first) {
  std::unique_lock lock(mutex_);
  auto at = Find(first);
  std::size_t ahead = static_cast<std::size_t>(std::distance(slots_.begin(), at));
  for (; at != slots_.end() && at->cut == first.cut; ++at, ++ahead) {
    Slot& piece = *at;
    // A waiting piece within the window is left to a worker while one is
    // idle, which takes it at once; otherwise it is checked here.
    const auto decided = [&] {
      return !piece.checking && (piece.checked || piece.state != Slot::State::Waiting || idleWorkers_ == 0 ||
                                 ahead >= bounds_.mostSlotsAhead);
    };
    if (!decided()) {
      workToTake_.notify_all();
      writerWakes_.wait(lock, decided);
    }
    if (piece.checked) continue;
    if (piece.state == Slot::State::Done && piece.error) std::rethrow_exception(piece.error);
    lock.unlock();
    FilePiece(*piece.cut, piece.piece, scratch_).CheckWellFormed(scratch_);
    lock.lock();
    piece.checked = true;
  }
}

// The front slot, searched by the writing thread with the run's own
// searcher: it reports as one file after another would. A file `whole` is
// not cut.
void ParallelFiles::SearchHere(Slot& slot, bool whole) {
  const auto search = [this](ByteSource& source) { searcher_.Search(source); };
  // The writing thread is the slot's searcher now.
  if (const std::shared_ptr<const CutFile> cut = slot.cut) {
    SearchPiece(slot, *cut, scratch_, search, true);
    return;
  }
  if (whole) {
    FileSource source(slot.name, slot.opened ? std::move(*slot.opened) : OpenFile(slot.name), firstBlock_);
    search(source);
    return;
  }
  SearchOpenFile(slot, OpenFile(slot.name), firstBlock_, scratch_, search, true);
}

// Writes the front slot's output as it comes; then its count joins the
// run's, and its error ends the run. False where its worker gave it up
// before any of its output was taken: it is then searched here.
bool ParallelFiles::WriteOut(Slot& slot) {
  reporter_.BeginSource(slot.name);
  bool checked = slot.piece > 0;
  for (;;) {
    std::string block;
    bool frontGone = false;
    bool roomWaited = false;
    {
      std::unique_lock lock(mutex_);
      writerWakes_.wait(lock, [&] { return slot.state != Slot::State::Searching || !slot.output.empty(); });
      if (!checked && slot.cut && slot.cut->MustBeChecked() && slot.state != Slot::State::Waiting) {
        lock.unlock();
        AwaitChecks(slot);
        checked = true;
        continue;
      }
      if (slot.output.empty()) {
        if (slot.state != Slot::State::Done) return false;
        break;
      }
      block = slot.output.TakeFront();
      slot.bytesTaken += block.size();
      waitingBytes_ -= block.size();
      // Workers that wait for room are woken together once half of it is
      // free, not for every block.
      frontGone = waitingForRoom_ > 0 && slot.output.empty();
      roomWaited = waitingForRoom_ > 0 && waitingBytes_ <= bounds_.mostWaitingBytes / 2;
    }
    if (frontGone) frontOutputGone_.notify_all();
    if (roomWaited) roomForOutput_.notify_all();
    reporter_.ReportEncodedLines(block);
  }
  if (slot.searchAgain) {
    // The same search gives the same output: what is written already is
    // left out of it.
    writer_.LeaveOut(slot.bytesTaken);
    SearchHere(slot, true);
    return true;
  }
  if (slot.error && slot.encodingError) std::rethrow_exception(slot.error);
  if (!reporter_.WritesLines()) reporter_.ReportCount(static_cast<std::size_t>(slot.lines));
  if (slot.error) std::rethrow_exception(slot.error);
  return true;
}

}  // namespace tarnwick
