// Standard input as lines of text.
//
// Bytes are read in blocks. LF or CR LF ends a line; a CR that no LF follows
// is dropped; a 0x1A byte (Ctrl-Z, the end mark of old text files) ends the
// line it stands in, and at the start of a line it ends the input. End of
// data is represented by a 0x1A placed in the buffer, so the one rule covers
// both; once that mark is passed over, the next byte wanted causes another
// read. A line's bytes are decoded in one piece once the whole line is
// gathered, so a character split across reads converts correctly.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

class StdinReader {
 public:
  static constexpr std::size_t kDefaultCapacity = 128 * 1024;

  // `beforeWaiting` runs before every read that may wait for data (a pipe, a
  // terminal), so that output is not held back while the program waits.
  StdinReader(platform::ByteStream& stream, std::function<void()> beforeWaiting,
              std::size_t capacity = kDefaultCapacity);

  // True when no further line can be read: the next byte is the end mark or a
  // 0x1A. Consumes nothing. Raises EInOutError when the read it made failed.
  bool AtEndOfInput();

  // The next line without its line end, which is consumed. Raises EInOutError
  // when a read failed while the line was gathered; the partial line is lost.
  void ReadInputLine(Text& line);

  // The same line as its bytes in the input code page, before decoding. The
  // view lasts until the next call.
  std::string_view ReadInputLineBytes();

  // A line too long to hold, in parts: the line's next bytes, at least
  // `longest` of them unless the line ends first; the next line's first ones
  // when the last part ended its line. Together the parts are the bytes that
  // ReadInputLineBytes gives. The view lasts until the next call.
  std::string_view ReadInputLinePart(std::size_t longest);
  // Whether the line of the last part goes on after it.
  bool LineGoesOn() const { return lineGoesOn_; }

  // After AtEndOfInput said false: the buffered lines from the next one on
  // that end in LF and hold no CR and no 0x1A, consumed as one block of
  // bytes, LF line ends included. Such lines read the same one at a time.
  // Empty when the next line is not of that kind or not buffered whole. The
  // view lasts until the next call.
  std::string_view TakePlainLines();

  platform::CodePage InputCodePage() const { return inputCodePage_; }

 private:
  static constexpr unsigned char kEndMark = 0x1A;

  void OpenOnce();
  void Refill();
  // Takes the next byte; false for the end condition (an end mark, a 0x1A,
  // or a failed read), which leaves position_ where it is.
  bool TakeByte(unsigned char& byte);

  platform::ByteStream& stream_;
  std::function<void()> beforeWaiting_;
  std::vector<char> buffer_;
  // Invariant: position_ <= end_ <= buffer_.size(). Bytes in
  // [position_, end_) are not yet consumed; a 0x1A at position_ is never
  // passed by TakeByte, only by the line-end step of ReadInputLine.
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  // True while buffer_ holds only the end mark that stands for end of data
  // (not a 0x1A byte of the data itself).
  bool endOfDataMark_ = false;
  bool open_ = false;
  bool mayWait_ = false;
  platform::CodePage inputCodePage_ = platform::kUtf8CodePage;
  platform::ErrorCode pendingError_ = platform::error_code::kNone;
  std::string gathered_;  // the current line's bytes, or its part
  // The last part handed over did not end its line.
  bool lineGoesOn_ = false;
};

}  // namespace tarnwick
