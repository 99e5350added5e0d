// Standard input as a byte source, under the name "stdin", in the console's
// code page where it is a console and in the system's otherwise; no
// byte-order mark is looked for.
//
// Its lines follow rules of their own, which the source applies to the bytes
// it delivers, so that the search splits them as any file's: LF or CR LF ends
// a line, and a CR is dropped wherever it stands (in CR LF the LF ends the
// line; a CR alone is no line end); a 0x1A byte (Ctrl-Z, the end mark of old
// text files) ends the line it stands in, and as the first byte of a line it
// ends the input. The end of data is such a mark too: a terminal may deliver
// more after it, so within a line it only ends the line, and the next read
// is asked for anew. A line is decoded only once its bytes are gathered, so a
// dropped CR inside a character does not cut it.
#pragma once

#include <cstddef>
#include <functional>

#include "common/byte_source.h"
#include "platform/platform.h"

namespace tarnwick {

// The name standard input is searched and reported under.
inline constexpr TextView kStdinName = u"stdin";

class StdinSource final : public ByteSource {
 public:
  // `beforeWaiting` runs before every read that may wait for data (a pipe, a
  // terminal), so that output is not held back while the program waits.
  StdinSource(platform::ByteStream& stream, std::function<void()> beforeWaiting);

  const SourceTraits& Traits() const override { return traits_; }
  // Raises EInOutError when a read fails.
  std::size_t Read(char* into, std::size_t room) override;
  // Standard input cannot be read again.
  void ReadFrom(std::uint64_t offset) override;

 private:
  // Applies the line rules to `count` bytes just read into `bytes`, in
  // place; returns how many remain.
  std::size_t ApplyLineRules(char* bytes, std::size_t count);

  platform::ByteStream& stream_;
  std::function<void()> beforeWaiting_;
  SourceTraits traits_;
  bool mayWait_ = false;
  // The next byte read starts a line: the last one was an LF or a 0x1A that
  // ended a line, or nothing was read yet. A dropped CR starts none.
  bool atLineStart_ = true;
  // The input has ended: at the end of its data or at a 0x1A.
  bool ended_ = false;
};

}  // namespace tarnwick
