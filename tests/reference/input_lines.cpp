/*
 * Splits a byte stream into lines through a one-byte lookahead. Next consumes bytes with Take,
 * which builds on Peek, and Peek refills the shared buffer once position_ has caught up with end_.
 */
#include "reference/input_lines.h"

#include <utility>

#include "common/errors.h"

namespace tarnwick::reference {

InputLines::InputLines(platform::ByteStream& stream, std::function<void()> beforeWaiting)
    : stream_(stream), beforeWaiting_(std::move(beforeWaiting)), buffer_(4096) {
  const platform::FileType type = stream_.Type();
  codePage_ = type == platform::FileType::Char ? platform::ConsoleInputCodePage()
                                               : platform::SystemAnsiCodePage();
  mayWait_ = type == platform::FileType::Pipe || type == platform::FileType::Char;
}

int InputLines::Peek() {
  if (position_ == end_ && !noData_) {
    if (mayWait_ && beforeWaiting_) beforeWaiting_();
    const platform::IoResult result = stream_.Read(buffer_.data(), buffer_.size());
    if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
    position_ = 0;
    end_ = result.count;
    noData_ = result.count == 0;
  }
  if (noData_) return kNoData;
  // Without the cast a 0xFF byte could come out as -1 and pass for kNoData.
  return static_cast<unsigned char>(buffer_[position_]);
}

int InputLines::Take() {
  const int byte = Peek();
  if (byte == kNoData) {
    // Makes the next Peek read again: after "ab" and an empty read Next returns "ab", and a second
    // empty read then ends the input.
    noData_ = false;
  } else {
    ++position_;
  }
  return byte;
}

std::optional<std::string> InputLines::Next() {
  if (ended_) return std::nullopt;
  const int first = Take();
  if (first == kNoData || first == 0x1A) {
    ended_ = true;
    // Gives back what was buffered after the mark: with 10 bytes read and the mark the 4th,
    // position_ is 4 and the stream goes back 6.
    if (first == 0x1A) stream_.SeekBack(end_ - position_);
    return std::nullopt;
  }
  std::string line;
  for (int byte = first;; byte = Take()) {
    if (byte == kNoData || byte == '\n' || byte == 0x1A) return line;
    if (byte != '\r') line.push_back(static_cast<char>(byte));
  }
}

}  // namespace tarnwick::reference
