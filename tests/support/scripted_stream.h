// A standard stream whose reads and writes follow a script, for testing the
// reader and the writer without a real descriptor.
#pragma once

#include <algorithm>
#include <deque>
#include <string>

#include "platform/platform.h"

namespace tarnwick::testing {

class ScriptedStream final : public platform::ByteStream {
 public:
  struct ReadStep {
    std::string bytes;  // what this read delivers (at most its capacity)
    platform::ErrorCode error = platform::error_code::kNone;
  };

  platform::FileType type = platform::FileType::Pipe;
  std::deque<ReadStep> reads;  // once empty, every read is end of data
  int readCalls = 0;
  int readsAfterScript = 0;   // reads made once `reads` was empty
  int readsIntoNoSpace = 0;   // reads asked for with a capacity of 0
  std::size_t delivered = 0;  // bytes that reads delivered
  std::size_t seekedBack = 0;

  std::string written;              // bytes of successful writes
  std::vector<std::size_t> writes;  // size of every write call
  // Write calls (1-based) that fail, with their error.
  std::vector<std::pair<int, platform::ErrorCode>> failingWrites;

  platform::FileType Type() override { return type; }

  platform::IoResult Read(char* buffer, std::size_t capacity) override {
    ++readCalls;
    if (capacity == 0) ++readsIntoNoSpace;
    if (reads.empty()) {
      ++readsAfterScript;
      return {};
    }
    ReadStep& step = reads.front();
    if (step.error != platform::error_code::kNone) {
      const platform::ErrorCode error = step.error;
      reads.pop_front();
      return {0, error};
    }
    const std::size_t count = std::min(capacity, step.bytes.size());
    std::copy_n(step.bytes.data(), count, buffer);
    step.bytes.erase(0, count);
    if (step.bytes.empty()) reads.pop_front();
    delivered += count;
    return {count, platform::error_code::kNone};
  }

  platform::IoResult Write(const char* bytes, std::size_t size) override {
    writes.push_back(size);
    for (const auto& [call, error] : failingWrites) {
      if (call == static_cast<int>(writes.size())) return {0, error};
    }
    written.append(bytes, size);
    return {size, platform::error_code::kNone};
  }

  void SeekBack(std::size_t count) override { seekedBack += count; }
};

}  // namespace tarnwick::testing
