#include "sources/read_ahead_stdin_source.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "common/errors.h"
#include "sources/stdin_source.h"

namespace tarnwick {

// What the reading thread and the search share. The thread holds it too, so
// that it stays while a thread left inside a read still needs it.
struct ReadAheadStdinSource::Ring {
  Ring(platform::ByteStream& stream, std::size_t bytesPerBlock, std::size_t blocks)
      : source(stream, nullptr),
        blockSize(bytesPerBlock),
        bytes(std::make_unique_for_overwrite<char[]>(bytesPerBlock * blocks)),
        sizes(blocks) {}

  char* Block(std::size_t slot) { return bytes.get() + slot * blockSize; }
  std::size_t Blocks() const { return sizes.size(); }

  // The reading thread: fills the blocks in ring order until the input
  // ends, a read fails or the search has gone. Nothing escapes it: what it
  // meets is handed to the search.
  void Fill() {
    std::exception_ptr met;
    try {
      for (std::size_t slot = 0;; slot = (slot + 1) % Blocks()) {
        {
          std::unique_lock lock(mutex);
          blockTaken.wait(lock, [this] { return filled < Blocks() || abandoned; });
          if (abandoned) return;
          reading = true;
        }
        const std::size_t count = source.Read(Block(slot), blockSize);
        {
          const std::lock_guard lock(mutex);
          reading = false;
          if (count == 0) {
            ended = true;
          } else {
            sizes[slot] = count;
            ++filled;
          }
        }
        blockMade.notify_one();
        if (count == 0) return;
      }
    } catch (...) {
      met = std::current_exception();
    }
    // Handed over once the handler has ended, so that this thread keeps no
    // hold of the exception: the search, which raises it, frees it.
    {
      const std::lock_guard lock(mutex);
      reading = false;
      failure = std::move(met);
      ended = true;
    }
    blockMade.notify_one();
  }

  // The line rules of standard input, applied on the reading thread alone
  // once it runs; it hands nothing over before it waits, the search does.
  StdinSource source;
  const std::size_t blockSize;
  const std::unique_ptr<char[]> bytes;  // the blocks, one after another
  // How many bytes each filled block holds: written by the reading thread
  // before the block is counted in `filled`, read by the search after.
  std::vector<std::size_t> sizes;

  std::mutex mutex;
  std::condition_variable blockMade;   // a block was filled, or the input ended
  std::condition_variable blockTaken;  // a block was handed back, or the search has gone
  // Under `mutex`:
  std::size_t filled = 0;      // blocks filled and not yet handed back, from the search's front on
  bool reading = false;        // the reading thread is inside a read of the stream
  bool ended = false;          // nothing follows the filled blocks
  std::exception_ptr failure;  // what ended the reading, to be raised after the filled blocks
  bool abandoned = false;      // the search has gone: the reading thread ends without reading on
};

ReadAheadStdinSource::ReadAheadStdinSource(platform::ByteStream& stream, std::size_t blockSize,
                                           std::size_t blocks, std::function<void()> beforeWaiting,
                                           const ThreadStart& start, ReadAhead when)
    : when_(when), beforeWaiting_(std::move(beforeWaiting)) {
  // Reading on a thread of its own is only faster, never needed: where no
  // thread or no ring can be had, the caller reads as it would without one.
  // That is why these two, and nothing else, are caught here.
  try {
    auto ring = std::make_shared<Ring>(stream, blockSize, blocks);
    traits_ = ring->source.Traits();
    start_ = start;
    ring_ = std::move(ring);
  } catch (const std::bad_alloc&) {
    return;
  }
  if (when_.readsFirst == 0 && !StartReading()) ring_.reset();
}

bool ReadAheadStdinSource::StartReading() {
  try {
    thread_ = start_([ring = ring_] { ring->Fill(); });
  } catch (const std::system_error&) {
    mayStart_ = false;
    return false;
  } catch (const std::bad_alloc&) {
    mayStart_ = false;
    return false;
  }
  readingAhead_ = true;
  return true;
}

// Reads as the calling thread's own reader of standard input would: what is
// written goes out before a read that may wait, and a failed read is raised
// here.
std::size_t ReadAheadStdinSource::ReadHere(char* into, std::size_t room) {
  const auto before = std::chrono::steady_clock::now();
  if (readsHere_ > 0) searchTime_ += before - lastRead_;
  if (mayStart_ && !ended_ && readsHere_ >= when_.readsFirst &&
      (!when_.whenTheSearchIsSlower || searchTime_ > readTime_) && StartReading()) {
    return 0;
  }
  if (beforeWaiting_) beforeWaiting_();
  // A read that fails ends the input here, as the reading thread's does.
  ended_ = true;
  const std::size_t count = ring_->source.Read(into, room);
  ended_ = count == 0;
  lastRead_ = std::chrono::steady_clock::now();
  readTime_ += lastRead_ - before;
  ++readsHere_;
  return count;
}

ReadAheadStdinSource::~ReadAheadStdinSource() {
  if (!ring_) return;
  bool reading = false;
  {
    const std::lock_guard lock(ring_->mutex);
    ring_->abandoned = true;
    reading = ring_->reading;
  }
  ring_->blockTaken.notify_one();
  if (!thread_.joinable()) return;
  // A read of a pipe that stays open may never return: a thread inside one
  // is left to end after it (see the header). One that is not ends at once.
  if (reading) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

std::size_t ReadAheadStdinSource::Read(char* into, std::size_t room) {
  if (room == 0 || ended_) return 0;
  if (!readingAhead_) {
    const std::size_t count = ReadHere(into, room);
    // Nothing was read where the reading thread has just started.
    if (!readingAhead_) return count;
  }
  if (block_ == nullptr && !TakeBlock()) return 0;
  const std::size_t count = std::min(room, blockBytes_ - taken_);
  std::memcpy(into, block_ + taken_, count);
  taken_ += count;
  if (taken_ == blockBytes_) ReturnBlock();
  return count;
}

void ReadAheadStdinSource::ReadFrom(std::uint64_t) { RaiseInOutError(platform::error_code::kIoDevice); }

bool ReadAheadStdinSource::TakeBlock() {
  Ring& ring = *ring_;
  std::unique_lock lock(ring.mutex);
  if (ring.filled == 0 && !ring.ended) {
    // The search is about to wait: what it has written goes out first, as
    // before a read of the pipe itself.
    lock.unlock();
    if (beforeWaiting_) beforeWaiting_();
    lock.lock();
    ring.blockMade.wait(lock, [&ring] { return ring.filled > 0 || ring.ended; });
  }
  if (ring.filled == 0) {
    ended_ = true;
    if (ring.failure) {
      const std::exception_ptr failure = std::exchange(ring.failure, nullptr);
      lock.unlock();
      std::rethrow_exception(failure);
    }
    return false;
  }
  block_ = ring.Block(front_);
  blockBytes_ = ring.sizes[front_];
  taken_ = 0;
  return true;
}

void ReadAheadStdinSource::ReturnBlock() {
  {
    const std::lock_guard lock(ring_->mutex);
    --ring_->filled;
  }
  ring_->blockTaken.notify_one();
  front_ = (front_ + 1) % ring_->Blocks();
  block_ = nullptr;
}

}  // namespace tarnwick
