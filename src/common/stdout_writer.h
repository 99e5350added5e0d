// The one buffered writer of standard output. Every line the program writes
// (usage text, file headers, reported lines, the count line) goes through
// WriteLine, which encodes it, ends it with CR LF and reports a failed write at
// the end of the line during which it happened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

// One piece of an output line: a text, or a 32-bit number written in decimal.
class LinePiece {
 public:
  LinePiece(TextView text) : value_(text) {}                   // NOLINT: pieces read as a list
  LinePiece(const char16_t* text) : value_(TextView(text)) {}  // NOLINT
  LinePiece(std::int32_t number) : value_(number) {}           // NOLINT

  const std::variant<TextView, std::int32_t>& Value() const { return value_; }

 private:
  std::variant<TextView, std::int32_t> value_;
};

class StdoutWriter {
 public:
  // Large enough that a system call per block costs nothing measurable, small
  // enough that a pipeline sees output in steady portions.
  static constexpr std::size_t kDefaultCapacity = 64 * 1024;

  explicit StdoutWriter(platform::ByteStream& stream, std::size_t capacity = kDefaultCapacity);

  // Writes the pieces and CR LF. Raises EInOutError with the platform's code
  // when any write during this line failed (the last failure's code).
  void WriteLine(std::initializer_list<LinePiece> pieces);

  // Writes a line whose bytes are already in the output code page. Only for
  // callers that know the bytes equal what WriteLine would produce.
  void WriteEncodedLine(std::string_view bytes);

  // Lines already encoded and ended, as another writer of the same output
  // made them; the last may be unfinished, to be finished by the next call.
  // A failed write is raised at the end of the line it came in, as for lines
  // written one by one; at a console each line leaves at its line end. Only
  // while nothing is withheld.
  void WriteEncodedLines(std::string_view bytes);

  // Leaves out the next `bytes` bytes of output: they are written already,
  // by another writer of the same output from the same lines.
  void LeaveOut(std::uint64_t bytes) { leftOut_ = bytes; }

  // What the output is, as the platform tells it.
  platform::FileType OutputType() { return stream_.Type(); }

  // A line written in parts: each part as WriteLine or WriteEncodedLine
  // would write it, then EndLine.
  void WriteLinePart(TextView text) { AppendText(text); }
  void WriteEncodedLinePart(std::string_view bytes) { Append(bytes.data(), bytes.size()); }
  // Ends the line: CR LF, and the failure of any write during the line.
  void EndLine();

  // The output code page; opens the writer if it is not open yet. Tells a
  // caller whether its bytes may go through WriteEncodedLine.
  platform::CodePage OutputCodePage();

  // Hands the buffered bytes to the platform now, so that nothing is kept back
  // while the program waits for input. A failure is raised at the end of the
  // next line.
  void Flush();

  // The last flush at process end; its failure is not reported. Output still
  // withheld is not written.
  void FlushAtProcessEnd();

  // Withholds the output of the lines that follow, written or not, until
  // Release: for a source that learns only at its end whether its
  // lines may be reported. Nothing is written while output is withheld, and a
  // failure to open the output is raised at the release instead.
  void Withhold();
  // Bytes withheld since Withhold.
  std::size_t WithheldSize() const { return withholding_ ? fill_ - withheldFrom_ : 0; }
  // Lets the withheld output go out as any other, and raises a failure that
  // came while it was withheld.
  void Release();

 private:
  bool EnsureOpen();
  std::size_t LineEndFrom(std::string_view bytes, std::size_t from) const;
  void Append(const char* bytes, std::size_t size);
  void AppendText(TextView text);
  void WriteOutBuffer();
  void RaisePendingError();

  platform::ByteStream& stream_;
  std::vector<char> buffer_;
  // Bytes waiting in buffer_; always below buffer_.size() between calls,
  // because a full buffer is written out at once.
  std::size_t fill_ = 0;
  bool open_ = false;
  platform::CodePage outputCodePage_ = platform::kUtf8CodePage;
  bool flushAtLineEnd_ = false;
  bool withholding_ = false;      // output is withheld: buffer_ grows instead of being written out
  std::size_t withheldFrom_ = 0;  // where in buffer_ the withheld output starts
  std::size_t capacity_;          // buffer_'s size when output is not withheld
  // The code of the last failed write since the last line end; 0 for none.
  platform::ErrorCode pendingError_ = platform::error_code::kNone;
  std::string encoded_;  // scratch space for encoding a text piece
  // The last bytes of encoded lines ended in a CR, whose LF comes next.
  bool endsInCr_ = false;
  std::uint64_t leftOut_ = 0;  // bytes still to leave out
};

}  // namespace tarnwick
