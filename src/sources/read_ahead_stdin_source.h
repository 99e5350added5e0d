// Standard input from a pipe, read on a thread of its own while the search
// runs on the calling thread: the reading thread applies the line rules of
// standard input (a StdinSource of its own) into a ring of a few blocks, and
// the search takes the blocks in order. The bytes, the place of a failed read
// among them and where the reading stops (the end of the data, or a 0x1A at
// the start of a line) are those of reading it on the calling thread: only
// when each read happens changes.
//
// Only a pipe is read ahead. A regular file must be left just after a 0x1A
// that ended the input, which a read ahead of the search could pass; a
// terminal delivers a line at a time, with nothing to gain.
//
// The reading thread runs until the input ends, which the search always
// reads to (SourceTraits::readToEnd). When the search ends early by an error,
// the reading thread is joined if it is waiting for room in the ring; if it is
// inside a read, which on a pipe that stays open may never return, it is left
// to end by itself after that read: it then makes no further one, and the
// ring and the line rules it uses are its own to free. The stream must
// therefore outlive every thread that `start` starts; the standard streams
// live as long as the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

#include "common/byte_source.h"
#include "common/thread_start.h"
#include "platform/platform.h"

namespace tarnwick {

// When the reading thread starts.
struct ReadAhead {
  // Reads made on the calling thread first (0: the thread starts at once).
  std::size_t readsFirst = 0;
  // After those, the thread starts only once the search takes longer
  // between reads than the reads take: reading ahead then wins time, while
  // a search that mostly waits for the pipe is done fastest by reading it
  // on the same thread.
  bool whenTheSearchIsSlower = false;
};

class ReadAheadStdinSource final : public ByteSource {
 public:
  // The program's own choice.
  static constexpr ReadAhead kWhenItPays{.readsFirst = 8, .whenTheSearchIsSlower = true};

  // The blocks read ahead of the search: the ring holds at most this many
  // blocks of the search's size (4 x 128 KiB = 512 KiB).
  static constexpr std::size_t kBlocks = 4;

  // Starts the thread that reads `stream` in blocks of `blockSize` bytes
  // into a ring of `blocks`. Where no thread can be started, or there is no
  // memory for the ring, nothing is started and nothing is read: Started()
  // is false, and the caller reads standard input itself. `beforeWaiting`
  // runs before the search waits for the reading thread, with nothing read
  // ahead, so that output is not held back while the program waits.
  ReadAheadStdinSource(platform::ByteStream& stream, std::size_t blockSize, std::size_t blocks,
                       std::function<void()> beforeWaiting, const ThreadStart& start, ReadAhead when = {});
  ~ReadAheadStdinSource() override;
  ReadAheadStdinSource(const ReadAheadStdinSource&) = delete;
  ReadAheadStdinSource& operator=(const ReadAheadStdinSource&) = delete;

  // Whether this source reads standard input (at once or later on a thread
  // of its own); false where the caller must read it itself.
  bool Started() const { return ring_ != nullptr; }

  const SourceTraits& Traits() const override { return traits_; }
  // Raises what the reading thread met (EInOutError for a failed read,
  // std::bad_alloc) once every byte read before it has been taken.
  std::size_t Read(char* into, std::size_t room) override;
  // Standard input cannot be read again.
  void ReadFrom(std::uint64_t offset) override;

 private:
  struct Ring;

  // Starts the reading thread; false where it cannot be started.
  bool StartReading();
  // A read on the calling thread, before the reading thread starts.
  std::size_t ReadHere(char* into, std::size_t room);
  // Takes the block at the front of the ring, waiting for it if need be;
  // false at the end of the input.
  bool TakeBlock();
  // Hands the block that was read out back to the reading thread.
  void ReturnBlock();

  std::shared_ptr<Ring> ring_;  // shared with the reading thread, which may outlive this
  ThreadStart start_;
  const ReadAhead when_;
  std::thread thread_;
  bool readingAhead_ = false;  // the reading thread has started
  bool mayStart_ = true;       // no start has failed
  // Of the reads on the calling thread: how many, the time spent in them and
  // between them, and when the last one ended.
  std::size_t readsHere_ = 0;
  std::chrono::steady_clock::duration readTime_{};
  std::chrono::steady_clock::duration searchTime_{};
  std::chrono::steady_clock::time_point lastRead_;
  std::function<void()> beforeWaiting_;
  SourceTraits traits_;
  // The block being read out, and how far; not part of the ring until it
  // is returned.
  std::size_t front_ = 0;  // the ring's slot of the block at the search's front
  const char* block_ = nullptr;
  std::size_t blockBytes_ = 0;
  std::size_t taken_ = 0;
  bool ended_ = false;
};

}  // namespace tarnwick
