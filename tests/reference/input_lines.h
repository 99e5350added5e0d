// The reference's reading of standard input: one byte at a time, each rule
// as it is stated. LF or CR LF ends a line; a CR is dropped wherever it
// stands; a 0x1A ends the line it stands in, and at the start of a line it
// ends the input, which is then left just after it where it can seek. A read
// that finds no data counts as such a mark; the read after it is asked for
// anew.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarnwick::reference {

class InputLines {
 public:
  // `beforeWaiting` runs before every read of a pipe or a terminal.
  InputLines(platform::ByteStream& stream, std::function<void()> beforeWaiting);

  // The next line's bytes without its line end; nothing at the end of the
  // input. Raises EInOutError when a read fails.
  std::optional<std::string> Next();

  platform::CodePage InputCodePage() const { return codePage_; }

 private:
  static constexpr int kNoData = -1;
  int Peek();
  int Take();

  platform::ByteStream& stream_;
  std::function<void()> beforeWaiting_;
  platform::CodePage codePage_;
  bool mayWait_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool noData_ = false;  // the last read found no data, and that is not taken yet
  bool ended_ = false;
};

}  // namespace tarnwick::reference
