#include "driver/parallel_files.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <list>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

#include "common/byte_source.h"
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
  // Adds to the last block while it stays within `most` bytes: lines handed
  // over one at a time do not each make a block.
  void Append(const char* bytes, std::size_t size, std::size_t most) {
    if (empty() || blocks_.back().size() + size > most) {
      Add(bytes, size);
      return;
    }
    blocks_.back().append(bytes, size);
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
  StoppableSource(ByteSource& source, const std::atomic<bool>& stopping)
      : source_(source), stopping_(stopping) {}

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

// How a worker's search of a slot ended.
enum class Outcome {
  Searched,       // its result is complete, an error included
  LeftToItsTurn,  // not opened ahead: the writing thread opens it at its turn
  WaitsOnOthers,  // perhaps not a regular file: opened at its turn, and nothing after it ahead
  OutOfMemory,    // the worker could not get the memory it needed
};

// How far the front moves on before an idle worker is woken for the
// window that it opens: not for every file written.
constexpr std::size_t kWakeEvery = 16;

// A block of output handed over at a console, lines appended to it.
constexpr std::size_t kConsoleBlock = 64 << 10;

}  // namespace

struct ParallelFiles::Slot {
  enum class State {
    Waiting,    // for a worker, or for the writing thread when it is the front
    AtItsTurn,  // for the writing thread only, when it is the front
    Searching,  // by a worker, whose output comes as it goes
    Done,       // by a worker: its result is complete
    Here,       // by the writing thread, at the front
  };
  // Of a piece of a file with the UTF-8 mark, which must be well-formed
  // before any of the file is written.
  enum class Check {
    None,             // not such a piece
    Needed,           // nobody has begun it
    ByWorker,         // by the worker searching the piece, before it searches it
    ByWritingThread,  // by the writing thread, which found it Needed
    Passed,           // well-formed
  };

  // Fixed when the slot is made.
  TextView name;
  platform::EntryKind kind = platform::EntryKind::Unknown;  // what the listing told
  std::uint64_t piece = 0;                                  // a file is its own first piece
  bool namedBefore = false;                                 // searched whole at its turn
  // Under the mutex.
  State state = State::Waiting;
  Check check = Check::None;
  bool waitsOnOthers = false;  // nothing after it is opened ahead
  bool waitsForRoom = false;   // its worker waits for room for its output
  // The file's pieces, once it is cut: set when a piece is made, or by the
  // file's own searcher when it cuts it, before any output.
  std::shared_ptr<const CutFile> cut;
  // Counts against the files open ahead while the slot, or a piece of it,
  // holds the file.
  std::shared_ptr<void> heldOpen;
  // The result: the output as it comes, the rest when it is Done.
  OutputBlocks output;
  std::uint64_t bytesTaken = 0;  // of its output, written out
  // Its worker ran out of memory after some of its output was written: the
  // writing thread searches it again, leaving out what is written.
  bool searchAgain = false;
  std::uint64_t lines = 0;  // qualifying lines
  std::exception_ptr error;
  bool encodingError = false;
};

// What the writing thread and the workers share, kept alive by each worker
// until it ends: after an error the run does not wait for them.
//
// The mutex guards the list and every field of every slot that is "under
// the mutex" above, and the counts below it. What is not: the fields fixed
// when a slot is made; `stopping`, also read without it where a worker looks
// at each read whether to go on; `filesOpenAhead`, counted without it. A
// slot's searcher reads its `cut` without the lock once it has set it.
//
// - slots holds every file and piece not yet written, in the run's order;
//   its front is the one being written, and a slot leaves it only from
//   there, once written. The pieces of a file go in right after it, made by
//   whoever searches it, before anything of it is written.
// - A slot's state moves forward (Waiting or AtItsTurn, then Searching,
//   then Done; or Here from Waiting or AtItsTurn), but for
//   a worker that runs out of memory, which puts its slot back to Waiting
//   where nothing of its output has been taken, and leaves it Done to be
//   searched again where some has; and for a worker that leaves its slot to
//   its turn (AtItsTurn).
// - Only a slot's searcher adds to its output, while it is Searching; only
//   the writing thread takes from it, from the front.
// - waitingBytes is the size of all the slots' output together.
class ParallelFiles::SlotList {
 public:
  SlotList(const RunRequest& runRequest, std::size_t runBlockSize, const ParallelBounds& runBounds,
           platform::FileType runOutputType, std::vector<Text> fileNames,
           std::vector<platform::EntryKind> kinds)
      : request(runRequest),
        blockSize(runBlockSize),
        bounds(runBounds),
        outputType(runOutputType),
        names(std::move(fileNames)) {
    std::unordered_set<TextView> seen;
    for (const Text& name : this->names) {
      Slot& slot = slots.emplace_back();
      slot.name = name;
      slot.namedBefore = !seen.insert(name).second;
      if (slot.namedBefore) slot.state = Slot::State::AtItsTurn;
      if (slots.size() <= kinds.size()) slot.kind = kinds[slots.size() - 1];
      // A named pipe or a device: read at its turn, and nothing after it
      // opened ahead while it waits on another process.
      if (slot.kind == platform::EntryKind::Other) {
        slot.state = Slot::State::AtItsTurn;
        slot.waitsOnOthers = true;
      }
    }
    untaken = slots.begin();
  }

  const RunRequest request;
  const std::size_t blockSize;
  const ParallelBounds bounds;
  const platform::FileType outputType;
  const std::vector<Text> names;  // the run's file names, which the slots name

  std::mutex mutex;
  std::condition_variable writerWakes;
  std::condition_variable workToTake;
  std::condition_variable roomForOutput;
  std::condition_variable frontRoom;  // the worker of the front slot, for its own output to go
  std::list<Slot> slots;
  std::list<Slot>::iterator untaken;  // where a worker's look for a slot to take starts
  std::size_t untakenAhead = 0;       // slots before it in the list
  std::size_t waitingBytes = 0;
  const Slot* writerWaitsFor = nullptr;  // the slot whose output, end or check the writing thread waits for
  std::size_t idleWorkers = 0;           // waiting for a slot to take
  std::size_t waitingForRoom = 0;        // workers waiting for room for their output
  std::size_t movedSinceWake = 0;        // slots the front moved on by since an idle worker was woken
  std::atomic<bool> stopping = false;
  std::atomic<std::size_t> filesOpenAhead = 0;

  // The earliest waiting slot within the window ahead of the front, and
  // not after a slot that failed (which ends the run at its turn) or one
  // that waits on another process, taken and begun at once; nullptr where
  // there is none now.
  Slot* TakeNow() {
    // Every slot before `untaken` is taken or not for workers: the look
    // goes on from there.
    while (untaken != slots.end() && untakenAhead < bounds.mostSlotsAhead) {
      Slot& slot = *untaken;
      if (slot.waitsOnOthers || (slot.state == Slot::State::Done && slot.error)) return nullptr;
      ++untaken;
      ++untakenAhead;
      if (slot.state == Slot::State::Waiting) {
        slot.state = Slot::State::Searching;
        return &slot;
      }
    }
    return nullptr;
  }

  // The same, waiting while there is none; nullptr once the run ends.
  Slot* Take(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (stopping) return nullptr;
      if (Slot* slot = TakeNow()) return slot;
      ++idleWorkers;
      workToTake.wait(lock);
      --idleWorkers;
    }
  }

  // A slot before `untaken` may be waiting again, or hold workers back: the
  // next look starts at the front.
  void LookFromTheFront() {
    untaken = slots.begin();
    untakenAhead = 0;
  }

  Slot* Take() {
    std::unique_lock lock(mutex);
    return Take(lock);
  }

  // The end of a worker's search of `slot`: its result, or the slot left to
  // its turn or to be searched again. Then the worker's next slot, unless
  // it gives up for want of memory.
  Slot* FinishAndTake(Slot& slot, Outcome outcome, std::uint64_t lines, std::exception_ptr error,
                      bool encodingError) {
    std::unique_lock lock(mutex);
    switch (outcome) {
      case Outcome::Searched:
        slot.lines = lines;
        slot.error = std::move(error);
        slot.encodingError = encodingError;
        slot.state = Slot::State::Done;
        break;
      case Outcome::WaitsOnOthers: slot.waitsOnOthers = true; [[fallthrough]];
      case Outcome::LeftToItsTurn: slot.state = Slot::State::AtItsTurn; break;
      case Outcome::OutOfMemory:
        waitingBytes -= slot.output.Size();
        slot.output.Clear();
        slot.searchAgain = slot.bytesTaken > 0;
        slot.state = slot.searchAgain ? Slot::State::Done : Slot::State::Waiting;
        break;
    }
    if (slot.state == Slot::State::Waiting || slot.waitsOnOthers || slot.error) LookFromTheFront();
    CheckInvariant();
    const bool wake = WriterHasWork();
    // Given back to the others, and to the writing thread at its turn.
    const bool givenBack = slot.state == Slot::State::Waiting;
    Slot* next = outcome == Outcome::OutOfMemory || stopping ? nullptr : TakeNow();
    if (next != nullptr || outcome == Outcome::OutOfMemory || stopping) {
      lock.unlock();
      if (wake) writerWakes.notify_one();
      if (givenBack) workToTake.notify_all();
      return next;
    }
    if (wake) writerWakes.notify_one();
    return Take(lock);
  }

  // A worker's output of `slot`, once there is room for it: the worker of
  // the front slot waits only for its own output to go.
  void AddOutput(Slot& slot, const char* bytes, std::size_t size) {
    bool wake = false;
    {
      std::unique_lock lock(mutex);
      const auto room = [&] {
        return stopping || waitingBytes + size <= bounds.mostWaitingBytes ||
               (&slots.front() == &slot && slot.output.empty());
      };
      while (!room()) {
        // What waits to be written is the writing thread's to write now.
        if (writerWaitsFor != nullptr) writerWakes.notify_one();
        ++waitingForRoom;
        slot.waitsForRoom = true;
        // Each is woken for what it waits for alone: the others are not
        // woken each time the front's output has gone.
        (&slots.front() == &slot ? frontRoom : roomForOutput).wait(lock);
        slot.waitsForRoom = false;
        --waitingForRoom;
      }
      if (stopping) throw Stopped{};
      if (outputType == platform::FileType::Char) {
        slot.output.Append(bytes, size, kConsoleBlock);
      } else {
        slot.output.Add(bytes, size);
      }
      waitingBytes += size;
      wake = writerWaitsFor == &slot || WriterHasWork();
    }
    if (wake) writerWakes.notify_one();
  }

  // Whether the writing thread, waiting for the front slot, has work now;
  // under the mutex. It has when the front is no longer searched without
  // output by a worker. Finished slots are left to it a few together, but
  // where a console wants them at once: while the slot after them is
  // searched by a worker that goes on by itself, without output yet, that
  // worker's end or output asks again.
  bool WriterHasWork() const {
    if (writerWaitsFor == nullptr || writerWaitsFor != &slots.front()) return false;
    std::size_t done = 0;
    for (const Slot& slot : slots) {
      const bool searching = slot.state == Slot::State::Searching && slot.output.empty() && !slot.waitsForRoom;
      if (slot.state != Slot::State::Done)
        return !searching || (done > 0 && outputType == platform::FileType::Char);
      // An error ends the run at once; a slot searched again is the
      // writing thread's to search.
      if (slot.error || slot.searchAgain || ++done == kWakeEvery) return true;
    }
    return true;
  }

  // Cuts the open file of `slot` into pieces where it is large enough,
  // putting the pieces in the list right after it; nullptr where it is
  // not cut. What `holdOpen` gives counts the file, once cut, against the
  // files open ahead for as long as a piece of it holds it.
  template <typename HoldOpen>
  std::shared_ptr<const CutFile> Cut(Slot& slot, platform::ReadOnlyFile& file, HoldOpen holdOpen) {
    std::shared_ptr<const CutFile> cut = CutFile::Cut(slot.name, file, bounds.pieceSize);
    if (!cut) return nullptr;
    std::shared_ptr<void> heldOpen = holdOpen();
    const Slot::Check check = cut->MustBeChecked() ? Slot::Check::Needed : Slot::Check::None;
    // Made whole before they join the run, so that running out of memory
    // here leaves the run as it was: the file is then cut again.
    std::list<Slot> pieces;
    for (std::uint64_t piece = 1; piece < cut->Pieces(); ++piece) {
      Slot& later = pieces.emplace_back();
      later.name = slot.name;
      later.piece = piece;
      later.cut = cut;
      later.check = check;
      later.heldOpen = heldOpen;
    }
    {
      std::lock_guard lock(mutex);
      slot.cut = cut;
      slot.check = check;
      slot.heldOpen = std::move(heldOpen);
      slots.splice(std::next(Find(slot)), pieces);
      LookFromTheFront();
    }
    workToTake.notify_all();
    return cut;
  }

  // A worker begins the check of the piece it searches, unless the writing
  // thread is at it or it is done.
  bool BeginCheck(Slot& slot) {
    std::lock_guard lock(mutex);
    if (slot.check != Slot::Check::Needed) return false;
    slot.check = Slot::Check::ByWorker;
    return true;
  }

  void EndCheck(Slot& slot, bool passed) {
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      slot.check = passed ? Slot::Check::Passed : Slot::Check::Needed;
      wake = writerWaitsFor == &slot;
    }
    if (wake) writerWakes.notify_one();
  }

  // The front is written: the next one is the front now.
  void MoveFrontOn() {
    bool wakeOne = false;
    bool wakeAll = false;
    bool roomWaited = false;
    {
      std::lock_guard lock(mutex);
      const bool waitedOnOthers = slots.front().waitsOnOthers;
      if (untaken == slots.begin()) {
        ++untaken;
      } else if (untakenAhead > 0) {
        --untakenAhead;
      }
      slots.pop_front();
      roomWaited = waitingForRoom > 0;
      // The window moves on by one slot: an idle worker is woken once it
      // has moved on by a few, not for every file, and all of
      // them when the slot that held them back is gone.
      if (idleWorkers > 0) {
        wakeAll = waitedOnOthers;
        wakeOne = !wakeAll && ++movedSinceWake >= kWakeEvery;
        if (wakeOne || wakeAll) movedSinceWake = 0;
      }
      CheckInvariant();
    }
    if (wakeAll) workToTake.notify_all();
    if (wakeOne) workToTake.notify_one();
    if (roomWaited) roomForOutput.notify_all();
  }

  void Stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    workToTake.notify_all();
    roomForOutput.notify_all();
    frontRoom.notify_all();
  }

  // Where `slot` stands in the list; under the mutex. Only for a file that is
  // cut, where looking costs nothing next to searching it.
  std::list<Slot>::iterator Find(const Slot& slot) {
    return std::find_if(slots.begin(), slots.end(), [&](const Slot& each) { return &each == &slot; });
  }

  // What the states promise, looked at under the mutex in a debug build
  // and in the sanitizer builds.
  void CheckInvariant() const {
#if defined(TARNWICK_CHECK_INVARIANTS) || !defined(NDEBUG)
    const auto expect = [](bool holds) {
      if (!holds) std::abort();
    };
    // A run of many files is looked at in its tests of fewer: the look is
    // of every slot, under the mutex.
    constexpr std::size_t kMostLookedAt = 4096;
    if (slots.size() > kMostLookedAt) return;
    std::size_t bytes = 0;
    bool front = true;
    for (const Slot& slot : slots) {
      bytes += slot.output.Size();
      expect(front || slot.bytesTaken == 0);  // only the front's output is taken
      expect(front || slot.state != Slot::State::Here);
      expect(slot.check != Slot::Check::ByWorker || slot.state == Slot::State::Searching);
      expect(!slot.waitsForRoom || slot.state == Slot::State::Searching);
      front = false;
    }
    expect(bytes == waitingBytes);
#endif
  }
};

// A worker's own means of searching: a searcher and a reporter of a part of
// the run, whose output goes into the slot it searches.
class ParallelFiles::Worker {
 public:
  explicit Worker(SlotList& list)
      : list_(list),
        channel_(list),
        writer_(channel_),
        reporter_(list.request, writer_, ReportScope::PartOfRun),
        searcher_(list.request, reporter_, list.blockSize) {}

  // Searches `slot` and hands its result back, taking the next: nullptr
  // once the run ends or the worker gives up for want of memory. The one
  // place besides the entry point that catches: an error of a slot travels
  // to the writing thread, which raises it at the slot's turn. Throws
  // Stopped when the run ends first.
  Slot* Search(Slot& slot) {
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
    } catch (const Error& raised) {
      error = std::current_exception();
      encodingError = raised.Kind() == ErrorKind::EEncodingError;
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      // The output up to the error is part of the result.
      try {
        writer_.FlushAtProcessEnd();
      } catch (const std::bad_alloc&) {
        outcome = Outcome::OutOfMemory;
      }
    }
    return list_.FinishAndTake(slot, outcome, reporter_.LinesReported(), std::move(error), encodingError);
  }

 private:
  // The worker's output stream: every block its writer writes out goes to
  // the slot it searches.
  class OutputChannel final : public platform::ByteStream {
   public:
    explicit OutputChannel(SlotList& list) : list_(list) {}
    void Into(Slot* slot) { slot_ = slot; }

    platform::FileType Type() override { return list_.outputType; }
    platform::IoResult Read(char*, std::size_t) override { return {}; }
    void SeekBack(std::size_t) override {}
    platform::IoResult Write(const char* bytes, std::size_t size) override {
      list_.AddOutput(*slot_, bytes, size);
      return {size, platform::error_code::kNone};
    }

   private:
    SlotList& list_;
    Slot* slot_ = nullptr;
  };

  // Holds a place among the files open ahead for as long as it lives,
  // unless it has handed the place on.
  struct FileHeldOpen {
    explicit FileHeldOpen(SlotList& slots) : list(slots) {}
    ~FileHeldOpen() {
      if (held) list.filesOpenAhead.fetch_sub(1, std::memory_order_relaxed);
    }
    FileHeldOpen(const FileHeldOpen&) = delete;
    FileHeldOpen& operator=(const FileHeldOpen&) = delete;
    SlotList& list;
    bool held = true;
  };

  Outcome SearchSlot(Slot& slot) {
    // Named as its source, also where it cannot be opened or read: its
    // lines are counted from here.
    reporter_.BeginSource(slot.name);
    // Set only by the slot's own searcher, which this worker is now.
    if (const std::shared_ptr<const CutFile> cut = slot.cut) {
      SearchPiece(slot, *cut);
      return Outcome::Searched;
    }
    if (list_.filesOpenAhead.fetch_add(1, std::memory_order_relaxed) >= list_.bounds.mostFilesOpenAhead) {
      list_.filesOpenAhead.fetch_sub(1, std::memory_order_relaxed);
      return Outcome::LeftToItsTurn;
    }
    FileHeldOpen heldOpen(list_);
    // Whatever kept it from being opened ahead (not plainly a regular file,
    // no descriptor left, a lease being broken) may be gone at its turn:
    // that gives the answer of one file after another.
    // Where the listing did not tell what the entry is, it may be a named
    // pipe behind a link: nothing after it is opened ahead either.
    std::optional<platform::ReadOnlyFile> opening = platform::FileOpening::OpenAhead(slot.name, slot.kind);
    if (!opening)
      return slot.kind == platform::EntryKind::Unknown ? Outcome::WaitsOnOthers : Outcome::LeftToItsTurn;
    if (!list_.request.ListFileNames) {
      // A cut file is held open by its pieces: the place goes with them.
      const auto holdOpen = [&] {
        std::shared_ptr<void> place = std::make_shared<FileHeldOpen>(list_);
        heldOpen.held = false;
        return place;
      };
      if (const std::shared_ptr<const CutFile> cut = list_.Cut(slot, *opening, holdOpen)) {
        SearchPiece(slot, *cut);
        return Outcome::Searched;
      }
    }
    FileSource source(slot.name, std::move(*opening), firstBlock_);
    SearchSource(source);
    return Outcome::Searched;
  }

  // A piece of a file that must be checked is checked by its worker before
  // it is searched, unless the writing thread is at it already.
  void SearchPiece(Slot& slot, const CutFile& cut) {
    FilePiece piece(cut, slot.piece, scratch_);
    if (cut.MustBeChecked() && list_.BeginCheck(slot)) {
      struct CheckEnd {
        SlotList& list;
        Slot& slot;
        bool passed = false;
        ~CheckEnd() { list.EndCheck(slot, passed); }
      } end{list_, slot};
      piece.CheckWellFormed(scratch_);
      end.passed = true;
    }
    SearchSource(piece);
  }

  void SearchSource(ByteSource& source) {
    StoppableSource stoppable(source, list_.stopping);
    searcher_.Search(stoppable);
  }

  SlotList& list_;
  OutputChannel channel_;
  StdoutWriter writer_;
  Reporter reporter_;
  Searcher searcher_;
  std::string firstBlock_;
  std::string scratch_;
};

// A worker: takes the earliest waiting slot until the run ends. Its own
// means of searching are made on its own (large) stack. A worker that
// cannot get the memory it needs ends, and the others, or the writing
// thread, do its work.
void ParallelFiles::Work(SlotList& list) noexcept {
  try {
    Worker worker(list);
    for (Slot* slot = list.Take(); slot != nullptr;) slot = worker.Search(*slot);
  } catch (const Stopped&) {
  } catch (const std::bad_alloc&) {
    // Its own means of searching could not be made, before it took a slot.
  }
}

ParallelFiles::ParallelFiles(const RunRequest& request, Reporter& reporter, StdoutWriter& writer,
                             Searcher& searcher, std::size_t blockSize, const ParallelBounds& bounds)
    : request_(request),
      reporter_(reporter),
      writer_(writer),
      searcher_(searcher),
      blockSize_(blockSize),
      bounds_(bounds) {}

ParallelFiles::~ParallelFiles() {
  if (!slots_) return;
  slots_->Stop();
  for (platform::LargeStackThread& thread : threads_) {
    if (ended_) {
      thread.Join();
    } else {
      thread.Detach();
    }
  }
}

void ParallelFiles::Search(std::vector<Text> fileNames, std::vector<platform::EntryKind> kinds) {
  slots_ = std::make_shared<SlotList>(request_, blockSize_, bounds_, writer_.OutputType(),
                                      std::move(fileNames), std::move(kinds));
  SlotList& list = *slots_;
  // One file is searched here, and gets workers only once it is cut.
  if (list.slots.size() > 1) StartWorkers();
  for (;;) {
    Slot* front = nullptr;
    {
      std::lock_guard lock(list.mutex);
      if (list.slots.empty()) break;
      front = &list.slots.front();
    }
    WriteFront(*front);
    list.MoveFrontOn();
  }
  ended_ = true;
}

void ParallelFiles::StartWorkers() {
  // A pattern that does not compile ends the run at the first line tested:
  // there is nothing to search ahead.
  if (workersStarted_ || !searcher_.PatternCompiles()) return;
  workersStarted_ = true;
  // Without room for the threads' handles the run goes on without workers.
  try {
    threads_.reserve(bounds_.workers);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (unsigned i = 0; i < bounds_.workers; ++i) {
    platform::LargeStackThread& thread = threads_.emplace_back();
    if (!bounds_.startThread(thread, [list = slots_] { Work(*list); })) {
      threads_.pop_back();
      break;
    }
  }
}

// Writes the front slot: searched here where no worker has begun it, or its
// worker's output as it comes; then its count joins the run's, and its
// error ends the run.
void ParallelFiles::WriteFront(Slot& slot) {
  SlotList& list = *slots_;
  bool begun = false;  // the slot's output has begun to be written here
  bool checked = false;
  std::unique_lock lock(list.mutex);
  for (;;) {
    switch (slot.state) {
      case Slot::State::Waiting:
      case Slot::State::AtItsTurn:
        slot.state = Slot::State::Here;
        lock.unlock();
        SearchHere(slot, slot.namedBefore);
        return;
      case Slot::State::Here: assert(false); return;
      case Slot::State::Searching:
      case Slot::State::Done: break;
    }
    if (slot.output.empty() && slot.state == Slot::State::Searching) {
      // Begun by a worker, which goes on by itself.
      list.writerWaitsFor = &slot;
      list.writerWakes.wait(lock);
      list.writerWaitsFor = nullptr;
      continue;
    }
    // Output or the end: the file is cut by now, if it is cut at all.
    if (!checked && slot.piece == 0 && slot.cut && slot.cut->MustBeChecked()) {
      lock.unlock();
      AwaitChecks(slot);
      lock.lock();
      // Its worker may have given it up meanwhile.
      checked = true;
      continue;
    }
    checked = true;
    if (slot.output.empty()) break;
    std::string block = slot.output.TakeFront();
    slot.bytesTaken += block.size();
    list.waitingBytes -= block.size();
    // The worker of the front is woken when its own output is gone, the
    // workers that wait for room together once half of it is free, not for
    // every block.
    const bool frontGone = slot.waitsForRoom && slot.output.empty();
    const bool roomWaited = list.waitingForRoom > (slot.waitsForRoom ? 1U : 0U) &&
                            list.waitingBytes <= list.bounds.mostWaitingBytes / 2;
    lock.unlock();
    if (frontGone) list.frontRoom.notify_one();
    if (roomWaited) list.roomForOutput.notify_all();
    if (!begun) {
      reporter_.BeginSource(slot.name);
      begun = true;
    }
    reporter_.ReportEncodedLines(block);
    lock.lock();
  }
  const bool searchAgain = slot.searchAgain;
  const std::uint64_t bytesTaken = slot.bytesTaken;
  const std::uint64_t lines = slot.lines;
  const std::exception_ptr error = slot.error;
  const bool encodingError = slot.encodingError;
  lock.unlock();
  if (searchAgain) {
    // The same search gives the same output: what is written already is
    // left out of it.
    writer_.LeaveOut(bytesTaken);
    SearchHere(slot, true);
    return;
  }
  if (!begun) reporter_.BeginSource(slot.name);
  if (error && encodingError) std::rethrow_exception(error);
  if (!reporter_.WritesLines()) reporter_.ReportCount(static_cast<std::size_t>(lines));
  if (error) std::rethrow_exception(error);
}

// On the writing thread, before anything of a file that must be checked is
// written: every piece is checked, by a worker that has begun it or here.
// The first that is not well-formed ends the run, with nothing of the file
// written.
void ParallelFiles::AwaitChecks(Slot& first) {
  SlotList& list = *slots_;
  std::unique_lock lock(list.mutex);
  for (auto at = list.Find(first); at != list.slots.end() && at->cut == first.cut; ++at) {
    Slot& piece = *at;
    while (piece.check == Slot::Check::ByWorker) {
      list.writerWaitsFor = &piece;
      list.writerWakes.wait(lock);
      list.writerWaitsFor = nullptr;
    }
    if (piece.check != Slot::Check::Needed) continue;
    piece.check = Slot::Check::ByWritingThread;
    lock.unlock();
    FilePiece(*piece.cut, piece.piece, scratch_).CheckWellFormed(scratch_);
    lock.lock();
    piece.check = Slot::Check::Passed;
  }
}

// The front slot, searched by the writing thread with the run's own
// searcher: it reports as one file after another would. A file `whole` is
// not cut.
void ParallelFiles::SearchHere(Slot& slot, bool whole) {
  if (const std::shared_ptr<const CutFile> cut = slot.cut) {
    if (slot.piece == 0 && cut->MustBeChecked()) AwaitChecks(slot);
    FilePiece piece(*cut, slot.piece, scratch_);
    searcher_.Search(piece);
    return;
  }
  platform::ReadOnlyFile file = OpenFile(slot.name);
  // Under -l a file is settled by its first qualifying line, and a pattern
  // that does not compile settles the run at its first line: neither is cut.
  if (!whole && !request_.ListFileNames && searcher_.PatternCompiles()) {
    if (const std::shared_ptr<const CutFile> cut =
            slots_->Cut(slot, file, [] { return std::shared_ptr<void>(); })) {
      StartWorkers();
      SearchHere(slot, true);
      return;
    }
  }
  FileSource source(slot.name, std::move(file), firstBlock_);
  searcher_.Search(source);
}

}  // namespace tarnwick
