#include "sources/stdin_reader.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/errors.h"

namespace tarnwick {

namespace {

// The first LF, CR or 0x1A in [from, to), or `to`. Eight bytes at a time: the
// common line holds none of the three until its end.
const char* FindLineBreakOrEndMark(const char* from, const char* to) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  auto hasByte = [](std::uint64_t word, std::uint64_t byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  while (to - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    if (hasByte(word, 0x0A) | hasByte(word, 0x0D) | hasByte(word, 0x1A)) break;
    from += 8;
  }
  while (from < to && *from != '\n' && *from != '\r' && *from != 0x1A) ++from;
  return from;
}

}  // namespace

StdinReader::StdinReader(platform::ByteStream& stream, std::function<void()> beforeWaiting,
                         std::size_t capacity)
    : stream_(stream),
      beforeWaiting_(std::move(beforeWaiting)),
      buffer_(std::max<std::size_t>(capacity, 1)) {}

void StdinReader::OpenOnce() {
  if (open_) return;
  open_ = true;
  const platform::FileType type = stream_.Type();
  // A console delivers bytes in its own code page; anything else in the
  // system's. No byte-order mark is looked for.
  inputCodePage_ = type == platform::FileType::Char ? platform::ConsoleInputCodePage()
                                                    : platform::SystemAnsiCodePage();
  mayWait_ = type == platform::FileType::Pipe || type == platform::FileType::Char;
}

void StdinReader::Refill() {
  position_ = 0;
  end_ = 0;
  endOfDataMark_ = false;
  if (mayWait_ && beforeWaiting_) beforeWaiting_();
  const platform::IoResult result = stream_.Read(buffer_.data(), buffer_.size());
  if (result.error != platform::error_code::kNone) {
    pendingError_ = result.error;
    return;
  }
  end_ = result.count;
  if (end_ == 0) {
    buffer_[0] = static_cast<char>(kEndMark);
    end_ = 1;
    endOfDataMark_ = true;
  }
}

bool StdinReader::TakeByte(unsigned char& byte) {
  if (position_ == end_) Refill();
  if (position_ == end_) return false;  // the read failed
  byte = static_cast<unsigned char>(buffer_[position_]);
  if (byte == kEndMark) return false;
  ++position_;
  return true;
}

bool StdinReader::AtEndOfInput() {
  OpenOnce();
  unsigned char byte;
  if (TakeByte(byte)) {
    --position_;
    return false;
  }
  if (pendingError_ != platform::error_code::kNone) {
    RaiseInOutError(std::exchange(pendingError_, platform::error_code::kNone));
  }
  if (!endOfDataMark_) {
    // Input ended at a 0x1A of its own: a seekable input is left just after
    // it, so that the bytes behind it stay for whoever reads the handle next.
    stream_.SeekBack(end_ - position_ - 1);
    end_ = position_ + 1;
  }
  return true;
}

void StdinReader::ReadInputLine(Text& line) {
  const std::string_view bytes = ReadInputLineBytes();
  line.clear();
  platform::AppendMultiByteAsWide(inputCodePage_, bytes, line);
}

std::string_view StdinReader::TakePlainLines() {
  std::string_view candidates(buffer_.data() + position_, end_ - position_);
  // Lines that hold a CR or a 0x1A follow rules of their own.
  for (const char special : {'\r', static_cast<char>(kEndMark)}) {
    const void* found = std::memchr(candidates.data(), special, candidates.size());
    if (found != nullptr) {
      candidates = candidates.substr(0, static_cast<std::size_t>(static_cast<const char*>(found) - candidates.data()));
    }
  }
  const std::size_t lastLineFeed = candidates.rfind('\n');
  if (lastLineFeed == std::string_view::npos) return {};
  position_ += lastLineFeed + 1;
  return candidates.substr(0, lastLineFeed + 1);
}

std::string_view StdinReader::ReadInputLineBytes() {
  assert(!lineGoesOn_);
  return ReadInputLinePart(std::string::npos);
}

std::string_view StdinReader::ReadInputLinePart(std::size_t longest) {
  OpenOnce();
  gathered_.clear();
  bool stoppedAtEndMark = false;
  lineGoesOn_ = false;
  for (;;) {
    // Handed over before the next read, which may wait.
    if (gathered_.size() >= longest) {
      lineGoesOn_ = true;
      return gathered_;
    }
    if (position_ == end_) {
      Refill();
      if (position_ == end_) break;  // the read failed
    }
    const char* from = buffer_.data() + position_;
    const char* found = FindLineBreakOrEndMark(from, buffer_.data() + end_);
    gathered_.append(from, found);
    position_ = static_cast<std::size_t>(found - buffer_.data());
    if (position_ == end_) continue;
    const auto byte = static_cast<unsigned char>(*found);
    if (byte == kEndMark) {
      stoppedAtEndMark = true;
      break;
    }
    ++position_;
    if (byte == '\n') break;
    // A CR: it ends the line only together with an LF, and is dropped either way.
    unsigned char next;
    if (!TakeByte(next)) {
      stoppedAtEndMark = pendingError_ == platform::error_code::kNone;
      break;
    }
    if (next == '\n') break;
    --position_;
  }
  // The line-end step passes over the 0x1A that ended the line, once.
  if (stoppedAtEndMark) ++position_;
  assert(position_ <= end_);
  if (pendingError_ != platform::error_code::kNone) {
    RaiseInOutError(std::exchange(pendingError_, platform::error_code::kNone));
  }
  return gathered_;
}

}  // namespace tarnwick
