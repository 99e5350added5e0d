// Standard input read ahead on a thread of its own against the same input
// read on the calling thread: the same bytes, the same failure after the
// same bytes, the same reads of the stream; output handed over before the
// search waits; no thread, and then nothing read, where none can start; and
// a search that ends early neither waits for a read that does not return
// nor lets its thread read on.
#include "sources/read_ahead_stdin_source.h"

#include <condition_variable>
#include <mutex>
#include <algorithm>
#include <new>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "sources/stdin_source.h"
#include "support/in_process_run.h"
#include "support/scripted_stream.h"
#include "support/waited_threads.h"

namespace tarnwick {
namespace {

using testing::FailToStart;
using testing::ScriptedStream;
using testing::WaitedThreads;

// What reading a source to its end gave.
struct Reading {
  std::string bytes;
  std::optional<Text> failure;  // the message of the error that ended it
  const void* raiseSite = nullptr;

  bool operator==(const Reading&) const = default;
};

template <typename Room>
Reading ReadToEnd(ByteSource& source, Room nextRoom) {
  Reading reading;
  try {
    for (;;) {
      const std::size_t room = nextRoom();
      std::string block(room, '\0');
      const std::size_t count = source.Read(block.data(), room);
      if (count == 0) break;
      EXPECT_LE(count, room);
      reading.bytes.append(block.data(), count);
    }
  } catch (const Error& error) {
    reading.failure = error.Message();
    reading.raiseSite = error.RaiseSite();
  }
  return reading;
}

// Random bytes rich in line ends and end marks, in reads of random sizes,
// with now and then an empty read (end of data for the moment) and, in some
// inputs, a failed read.
ScriptedStream RandomScript(std::mt19937& random) {
  static constexpr char kBytes[] = {'a', 'b', '\n', '\r', 0x1A, '\0', '\xC3', '\xA9'};
  ScriptedStream stream;
  const int reads = static_cast<int>(random() % 12);
  const bool fails = random() % 4 == 0;
  const int failAt = fails ? static_cast<int>(random() % (reads + 1)) : -1;
  for (int n = 0; n < reads; ++n) {
    if (n == failAt) stream.reads.push_back({"", platform::error_code::kAccessDenied});
    std::string bytes;
    if (random() % 6 != 0) {
      const std::size_t size = 1 + random() % 20;
      // Mostly plain bytes, so that a 0x1A at a line start leaves some input.
      for (std::size_t k = 0; k < size; ++k)
        bytes.push_back(random() % 3 != 0 ? 'x' : kBytes[random() % sizeof kBytes]);
    }
    stream.reads.push_back({bytes});
  }
  if (failAt == reads) stream.reads.push_back({"", platform::error_code::kAccessDenied});
  return stream;
}

TEST(ReadAheadStdinSourceTest, ReadsWhatTheSearchingThreadWouldRead) {
  std::mt19937 random(20270101);
  for (int n = 0; n < 3000; ++n) {
    const ScriptedStream script = RandomScript(random);
    const std::size_t blockSize = 1 + random() % 9;
    const std::size_t blocks = 1 + random() % 4;

    // Each stream read asks for one block on both sides, so that the reads
    // of the stream are the same too.
    ScriptedStream alone = script;
    StdinSource source(alone, nullptr);
    const Reading expected = ReadToEnd(source, [&] { return blockSize; });

    // Read ahead from the start, or after a few reads on the calling
    // thread, which ask for a block each as the search does.
    ScriptedStream ahead = script;
    const ReadAhead when{.readsFirst = random() % 2 == 0 ? 0 : random() % 6};
    Reading got;
    {
      WaitedThreads threads;
      ReadAheadStdinSource reader(ahead, blockSize, blocks, nullptr, threads.Start(), when);
      ASSERT_TRUE(reader.Started());
      got = ReadToEnd(reader, [&] {
        return when.readsFirst > 0 ? blockSize : std::size_t{1} + random() % (2 * blockSize + 1);
      });
      char after[4];
      EXPECT_EQ(reader.Read(after, sizeof after), 0u) << "read on after its end";
    }

    EXPECT_EQ(got, expected) << "case " << n << ", blocks of " << blockSize << " x " << blocks << ", "
                             << when.readsFirst << " reads first";
    EXPECT_EQ(ahead.readCalls, alone.readCalls) << "case " << n;
    EXPECT_EQ(ahead.readsAfterScript, alone.readsAfterScript) << "case " << n;
    EXPECT_EQ(ahead.delivered, alone.delivered) << "case " << n;
  }
}

// A stream whose reads wait until the test lets each one go, and which can
// fail a read with std::bad_alloc.
class GatedStream final : public platform::ByteStream {
 public:
  platform::FileType Type() override { return platform::FileType::Pipe; }

  platform::IoResult Read(char* buffer, std::size_t capacity) override {
    std::unique_lock lock(mutex_);
    ++entered_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_ >= entered_; });
    if (entered_ == outOfMemoryAt_) throw std::bad_alloc();
    if (entered_ > static_cast<int>(pieces_.size())) return {};
    const std::string& piece = pieces_[entered_ - 1];
    const std::size_t count = std::min(capacity, piece.size());
    std::copy_n(piece.data(), count, buffer);
    return {count, platform::error_code::kNone};
  }
  platform::IoResult Write(const char*, std::size_t) override { return {}; }
  void SeekBack(std::size_t) override {}

  std::vector<std::string> pieces_;  // what each read delivers; end of data after them
  int outOfMemoryAt_ = 0;            // the read (1-based) that runs out of memory

  void Release(int reads) {
    const std::lock_guard lock(mutex_);
    released_ = reads;
    changed_.notify_all();
  }
  void WaitUntilEntered(int reads) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_ >= reads; });
  }
  int Entered() {
    const std::lock_guard lock(mutex_);
    return entered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int entered_ = 0;
  int released_ = 0;
};

TEST(ReadAheadStdinSourceTest, HandsOutputOverBeforeWaitingForTheReadingThread) {
  GatedStream stream;
  stream.pieces_ = {"one\n", "two\n"};
  WaitedThreads threads;
  int handedOver = 0;
  {
    // Let a read go only once the output has been handed over.
    ReadAheadStdinSource reader(
        stream, 16, 2, [&] { stream.Release(++handedOver); }, threads.Start());
    ASSERT_TRUE(reader.Started());
    EXPECT_EQ(ReadToEnd(reader, [] { return std::size_t{16}; }).bytes, "one\ntwo\n");
  }
  // Once before each of the two pieces and before the end of data.
  EXPECT_EQ(handedOver, 3);
}

TEST(ReadAheadStdinSourceTest, ARunOutOfMemoryInTheReadingThreadComesAfterTheBytesBeforeIt) {
  GatedStream stream;
  stream.pieces_ = {"one\n", "two"};
  stream.outOfMemoryAt_ = 3;
  stream.Release(3);
  WaitedThreads threads;
  ReadAheadStdinSource reader(stream, 16, 4, nullptr, threads.Start());
  std::string bytes(16, '\0');
  ASSERT_EQ(reader.Read(bytes.data(), 16), 4u);
  ASSERT_EQ(reader.Read(bytes.data(), 16), 3u);
  EXPECT_THROW(reader.Read(bytes.data(), 16), std::bad_alloc);
}

TEST(ReadAheadStdinSourceTest, WhereNoThreadStartsNothingIsRead) {
  const ThreadStart starts[] = {FailToStart,
                                [](std::function<void()>) -> std::thread { throw std::bad_alloc(); }};
  for (const ThreadStart& start : starts) {
    ScriptedStream stream;
    stream.reads.push_back({"line\n"});
    ReadAheadStdinSource reader(stream, 16, 4, nullptr, start);
    EXPECT_FALSE(reader.Started());
    EXPECT_EQ(stream.readCalls, 0);
  }
}

// The search has gone, by an error, while the pipe stays open.
TEST(ReadAheadStdinSourceTest, ASearchEndedEarlyNeitherWaitsForAReadNorReadsOn) {
  // The reading thread inside a read that has not returned: the source goes
  // at once; when the read returns, the thread ends without another.
  {
    GatedStream stream;
    stream.pieces_ = {"one\n", "two\n", "three\n"};
    {
      WaitedThreads threads;
      {
        ReadAheadStdinSource reader(stream, 16, 4, nullptr, threads.Start());
        stream.WaitUntilEntered(1);
      }
      stream.Release(3);
    }
    EXPECT_EQ(stream.Entered(), 1);
  }
  // The ring full, the thread waiting for room: it is ended and joined.
  {
    GatedStream stream;
    stream.pieces_ = {"1\n", "2\n", "3\n", "4\n"};
    stream.Release(4);
    WaitedThreads threads;
    {
      ReadAheadStdinSource reader(stream, 16, 2, nullptr, threads.Start());
      std::string bytes(16, '\0');
      ASSERT_EQ(reader.Read(bytes.data(), 16), 2u);
      stream.WaitUntilEntered(3);
    }
    EXPECT_EQ(stream.Entered(), 3);
  }
}

// The whole run where no thread can be started for standard input: the
// output, the error and the exit status of the run with one.
TEST(ReadAheadStdinSourceTest, ARunWithoutTheThreadWritesWhatARunWithItWrites) {
  const std::vector<std::vector<ScriptedStream::ReadStep>> inputs = {
      {{"alpha\r\nbeta\n"},
       {"gamma\x1A"
        "delta\n\x1A"
        "after\n"}},
      {{"one\ntwo"}, {"", platform::error_code::kAccessDenied}, {"three\n"}},
      {{std::string(300000, 'a') + "\nb\n"}},
  };
  for (const auto& reads : inputs) {
    for (const char* option : {"-v", "-c", "-l"}) {
      testing::InProcessRun run{.arguments = {testing::Argument(option), testing::Argument("a")},
                                .reads = reads};
      const testing::InProcessOutcome threaded = testing::RunInProcess(run);
      run.readerFailsToStart = true;
      const testing::InProcessOutcome alone = testing::RunInProcess(run);
      EXPECT_EQ(threaded.output, alone.output) << option;
      EXPECT_EQ(threaded.report, alone.report) << option;
      EXPECT_EQ(threaded.status, alone.status) << option;
    }
  }
}

}  // namespace
}  // namespace tarnwick
