#include "common/stdout_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/errors.h"

namespace tarnwick {

StdoutWriter::StdoutWriter(platform::ByteStream& stream, std::size_t capacity)
    : stream_(stream), buffer_(std::max<std::size_t>(capacity, 1)), capacity_(buffer_.size()) {}

bool StdoutWriter::EnsureOpen() {
  if (open_) return true;
  const platform::FileType type = stream_.Type();
  if (type == platform::FileType::Unusable) {
    // Not opened: the next write tries again.
    pendingError_ = platform::error_code::kFileNotOpen;
    return false;
  }
  open_ = true;
  // A console shows characters in its own code page and wants each line at
  // once; files and pipes get the system code page and full blocks.
  const bool console = type == platform::FileType::Char;
  outputCodePage_ = console ? platform::ConsoleOutputCodePage() : platform::SystemAnsiCodePage();
  flushAtLineEnd_ = console;
  return true;
}

platform::CodePage StdoutWriter::OutputCodePage() {
  EnsureOpen();
  return outputCodePage_;
}

void StdoutWriter::WriteOutBuffer() {
  if (fill_ == 0 || withholding_) return;
  const platform::IoResult result = stream_.Write(buffer_.data(), fill_);
  // The buffer is emptied also when the write failed: those bytes are lost,
  // and the failure is reported at the end of the line.
  fill_ = 0;
  if (result.error != platform::error_code::kNone) pendingError_ = result.error;
}

void StdoutWriter::Append(const char* bytes, std::size_t size) {
  if (!EnsureOpen()) return;
  if (leftOut_ > 0) {
    const std::size_t leftOut = static_cast<std::size_t>(std::min<std::uint64_t>(leftOut_, size));
    leftOut_ -= leftOut;
    bytes += leftOut;
    size -= leftOut;
  }
  while (size > 0) {
    const std::size_t room = buffer_.size() - fill_;
    const std::size_t taken = std::min(room, size);
    std::memcpy(buffer_.data() + fill_, bytes, taken);
    fill_ += taken;
    bytes += taken;
    size -= taken;
    if (fill_ == buffer_.size()) {
      if (withholding_) {
        buffer_.resize(buffer_.size() * 2);
      } else {
        WriteOutBuffer();
      }
    }
  }
}

void StdoutWriter::AppendText(TextView text) {
  if (text.empty()) return;
  if (!EnsureOpen()) return;
  encoded_.clear();
  platform::AppendWideAsMultiByte(outputCodePage_, text, encoded_);
  Append(encoded_.data(), encoded_.size());
}

void StdoutWriter::EndLine() {
  endsInCr_ = false;
  Append("\r\n", 2);
  if (flushAtLineEnd_) WriteOutBuffer();
  if (!withholding_) RaisePendingError();
}

void StdoutWriter::RaisePendingError() {
  if (pendingError_ != platform::error_code::kNone) {
    const platform::ErrorCode code = pendingError_;
    pendingError_ = platform::error_code::kNone;
    RaiseInOutError(code);
  }
}

void StdoutWriter::WriteLine(std::initializer_list<LinePiece> pieces) {
  for (const LinePiece& piece : pieces) {
    if (const auto* text = std::get_if<TextView>(&piece.Value())) {
      AppendText(*text);
    } else {
      const std::string digits = std::to_string(std::get<std::int32_t>(piece.Value()));
      Append(digits.data(), digits.size());
    }
  }
  EndLine();
}

void StdoutWriter::WriteEncodedLine(std::string_view bytes) {
  Append(bytes.data(), bytes.size());
  EndLine();
}

// The LF of the first CR LF whose LF is at `from` or later; a CR that ended
// the last bytes counts for an LF at 0. npos where there is none.
std::size_t StdoutWriter::LineEndFrom(std::string_view bytes, std::size_t from) const {
  if (from == 0 && endsInCr_ && !bytes.empty() && bytes[0] == '\n') return 0;
  const std::size_t pair = bytes.find("\r\n", from == 0 ? 0 : from - 1);
  return pair == std::string_view::npos ? pair : pair + 1;
}

void StdoutWriter::WriteEncodedLines(std::string_view bytes) {
  if (!bytes.empty()) EnsureOpen();
  // Output lines hold no CR or LF of their own: CR LF is always a line end.
  while (!bytes.empty()) {
    // Bytes that fit in the buffer are only copied. Otherwise the bytes go
    // in up to the end of the line during which the buffer fills and goes
    // out, and a failure of that write is raised there, as at the end of
    // a line written alone, before anything after that line is written.
    // At a console every line leaves at its line end, as one written alone
    // does.
    std::size_t end = std::string_view::npos;
    if (pendingError_ == platform::error_code::kNone && !flushAtLineEnd_) {
      const std::size_t room = buffer_.size() - fill_;
      if (bytes.size() < room) break;
      end = LineEndFrom(bytes, room - 1);
    } else {
      end = LineEndFrom(bytes, 0);
    }
    if (end == std::string_view::npos) break;
    Append(bytes.data(), end + 1);
    bytes.remove_prefix(end + 1);
    endsInCr_ = false;
    if (flushAtLineEnd_) WriteOutBuffer();
    RaisePendingError();
  }
  Append(bytes.data(), bytes.size());
  if (!bytes.empty()) endsInCr_ = bytes.back() == '\r';
}

void StdoutWriter::Flush() {
  if (open_) WriteOutBuffer();
}

void StdoutWriter::FlushAtProcessEnd() {
  if (withholding_) {
    fill_ = withheldFrom_;
    withholding_ = false;
  }
  Flush();
  pendingError_ = platform::error_code::kNone;
}

void StdoutWriter::Withhold() {
  withholding_ = true;
  withheldFrom_ = fill_;
}

void StdoutWriter::Release() {
  if (!withholding_) return;
  withholding_ = false;
  if (flushAtLineEnd_ && fill_ > withheldFrom_) {
    // At a console the withheld lines leave one at a time, each at its
    // line end, as lines written there do.
    std::string withheld(buffer_.data() + withheldFrom_, fill_ - withheldFrom_);
    fill_ = withheldFrom_;
    buffer_.resize(capacity_);
    buffer_.shrink_to_fit();
    WriteEncodedLines(withheld);
    RaisePendingError();
    return;
  }
  if (fill_ >= capacity_) WriteOutBuffer();
  if (buffer_.size() != capacity_) {
    buffer_.resize(capacity_);
    buffer_.shrink_to_fit();
  }
  if (fill_ > 0 && flushAtLineEnd_) WriteOutBuffer();
  RaisePendingError();
}

}  // namespace tarnwick
