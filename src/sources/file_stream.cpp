#include "sources/file_stream.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/errors.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "sources/file_text.h"

namespace tarnwick {

namespace {

// Small enough that a block is still in the processor's cache when it is
// searched after the copy from the kernel, large enough that system calls
// cost little.
constexpr std::size_t kBlockSize = 128 << 10;

enum class Encoding { SystemCodePage, Utf8Mark, Utf16LittleEndian, Utf16BigEndian };

// Bytes read from a file, the unfinished end of one block kept in front of
// the next.
class BlockReader {
 public:
  BlockReader(platform::ReadOnlyFile& file, FileReadBuffer& buffer) : file_(file), buffer_(buffer) {}

  // Reads more after the bytes kept; false at end of file.
  bool ReadMore() {
    if (kept_ + kBlockSize > buffer_.Size()) {
      buffer_.Reserve(std::max(buffer_.Size() * 2, kept_ + kBlockSize));
    }
    const platform::IoResult result = file_.Read(buffer_.Data() + kept_, buffer_.Size() - kept_);
    if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
    kept_ += result.count;
    return result.count > 0;
  }

  // Reads until at least `count` bytes are kept or the file ends; false at
  // end of file.
  bool ReadAtLeast(std::size_t count) {
    while (kept_ < count) {
      if (!ReadMore()) return false;
    }
    return true;
  }

  std::string_view Bytes() const { return {buffer_.Data(), kept_}; }

  // Drops the first `count` bytes, keeping the rest for the next block.
  void Consume(std::size_t count) {
    std::memmove(buffer_.Data(), buffer_.Data() + count, kept_ - count);
    kept_ -= count;
  }

 private:
  platform::ReadOnlyFile& file_;
  FileReadBuffer& buffer_;
  std::size_t kept_ = 0;  // bytes in buffer_ not yet handed over; never above its size
};

// The end of the last whole line in `text`: after its last CR or LF, except
// that a CR at the very end waits for the unit after it, which may be its LF.
// Line ends are looked for from `from` on only: none stands before it.
template <typename Char>
std::size_t WholeLinesEnd(std::basic_string_view<Char> text, std::size_t from) {
  constexpr auto kNone = std::basic_string_view<Char>::npos;
  const Char ends[] = {Char('\r'), Char('\n'), Char(0)};
  const std::basic_string_view<Char> fresh = text.substr(from);
  std::size_t end = fresh.find_last_of(ends);
  if (end == kNone) return 0;
  if (fresh[end] == Char('\r') && end + 1 == fresh.size()) {
    const std::size_t before = end == 0 ? kNone : fresh.find_last_of(ends, end - 1);
    return before == kNone ? 0 : from + before + 1;
  }
  return from + end + 1;
}

// Looks at the first bytes of the file for a byte-order mark.
Encoding DetectMark(BlockReader& reader, std::size_t& markLength) {
  reader.ReadAtLeast(3);
  const std::string_view start = reader.Bytes();
  auto startsWith = [&](std::string_view mark) { return start.substr(0, mark.size()) == mark; };
  if (startsWith("\xEF\xBB\xBF")) {
    markLength = 3;
    return Encoding::Utf8Mark;
  }
  markLength = 2;
  if (startsWith("\xFF\xFE")) return Encoding::Utf16LittleEndian;
  if (startsWith("\xFE\xFF")) return Encoding::Utf16BigEndian;
  markLength = 0;
  return Encoding::SystemCodePage;
}

// Checks that everything after the UTF-8 mark is well-formed, before any line
// is handed over. A file that can seek is read twice, so that memory stays
// flat; any other is read whole into `reader`. Either way `reader` is left
// at the first byte after the mark.
void CheckWellFormedToTheEnd(platform::ReadOnlyFile& file, BlockReader& reader, std::size_t markLength) {
  if (file.SeekTo(markLength)) {
    reader.Consume(reader.Bytes().size());
    bool more = true;
    while (more) {
      more = reader.ReadMore();
      const std::string_view bytes = reader.Bytes();
      const std::size_t good = platform::utf8::WellFormedPrefix(bytes);
      // A sequence cut by the end of the block may be finished by the next.
      if (good != bytes.size() && !(more && platform::utf8::IsUnfinishedSequence(bytes.substr(good)))) {
        RaiseEncodingError();
      }
      reader.Consume(good);
    }
    if (!file.SeekTo(markLength)) RaiseInOutError(platform::error_code::kIoDevice);
    reader.Consume(reader.Bytes().size());
    return;
  }
  while (reader.ReadMore()) {
  }
  reader.Consume(markLength);
  if (platform::utf8::WellFormedPrefix(reader.Bytes()) != reader.Bytes().size()) RaiseEncodingError();
}

void StreamEncodedLines(BlockReader& reader, TextView sourceName, LineChecker& checker) {
  bool more = true;
  std::size_t searchedTo = 0;  // kept bytes already known to hold no line end
  while (!checker.SourceSettled(sourceName)) {
    const std::string_view bytes = reader.Bytes();
    const std::size_t end = more ? WholeLinesEnd(bytes, searchedTo) : bytes.size();
    if (end > 0) {
      checker.CheckEncodedLines(bytes.substr(0, end), sourceName);
      reader.Consume(end);
    }
    if (!more) return;
    // A CR held back at the end is looked at again with the byte after it.
    searchedTo = reader.Bytes().empty() ? 0 : reader.Bytes().size() - 1;
    more = reader.ReadMore();
  }
}

// Well-formed UTF-8 lines (checked before) in a system whose code page is
// another: each block of whole lines is decoded and handed over as text. A
// block ends after a line end, so no character is cut in two.
void StreamUtf8Lines(BlockReader& reader, TextView sourceName, LineChecker& checker) {
  bool more = true;
  std::size_t searchedTo = 0;
  Text text;
  while (!checker.SourceSettled(sourceName)) {
    const std::string_view bytes = reader.Bytes();
    const std::size_t end = more ? WholeLinesEnd(bytes, searchedTo) : bytes.size();
    if (end > 0) {
      text.clear();
      platform::AppendMultiByteAsWide(platform::kUtf8CodePage, bytes.substr(0, end), text);
      checker.CheckLines(text, sourceName);
      reader.Consume(end);
    }
    if (!more) return;
    searchedTo = reader.Bytes().empty() ? 0 : reader.Bytes().size() - 1;
    more = reader.ReadMore();
  }
}

// A file in a code page whose bytes cannot be searched as they are (a
// double-byte one) is decoded whole, in one conversion: where a line end
// directly follows a lead byte, the system's conversion decides whether it
// still ends the line, and only the whole text tells.
void DecodeWhole(BlockReader& reader, platform::CodePage codePage, TextView sourceName,
                 LineChecker& checker) {
  while (reader.ReadMore()) {
  }
  const Text text = platform::MultiByteToWideChar(codePage, reader.Bytes());
  reader.Consume(reader.Bytes().size());
  checker.CheckLines(text, sourceName);
}

void StreamUtf16Lines(BlockReader& reader, bool bigEndian, TextView sourceName,
                      LineChecker& checker) {
  // A lone byte after the mark can form no code unit at all.
  bool more = reader.ReadAtLeast(2);
  if (reader.Bytes().size() == 1) RaiseEncodingError();

  Text text;
  std::size_t searchedTo = 0;
  while (!checker.SourceSettled(sourceName)) {
    // Code units are taken unchecked; an odd byte waits for its partner, and
    // is dropped at the end of the file.
    const std::string_view bytes = reader.Bytes();
    const std::size_t units = bytes.size() / 2;
    const std::size_t from = text.size();
    text.resize(from + units);
    if (bigEndian == (std::endian::native == std::endian::big)) {
      // The file's byte order is the machine's: the bytes are the code units.
      std::memcpy(text.data() + from, bytes.data(), 2 * units);
    } else {
      for (std::size_t i = 0; i < units; ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[from + i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
      }
    }
    reader.Consume(2 * units);

    const std::size_t end = more ? WholeLinesEnd(TextView(text), searchedTo) : text.size();
    if (end > 0) {
      checker.CheckLines(TextView(text).substr(0, end), sourceName);
      text.erase(0, end);
    }
    if (!more) return;
    searchedTo = text.empty() ? 0 : text.size() - 1;
    more = reader.ReadMore();
  }
}

}  // namespace

FileReadBuffer::~FileReadBuffer() { std::free(bytes_); }

void FileReadBuffer::Reserve(std::size_t size) {
  if (size <= size_) return;
  // realloc moves a large block by remapping its pages instead of copying
  // them, and leaves new memory uncleared: clearing a block for every file
  // would cost more than reading a small file.
  void* grown = std::realloc(bytes_, size);
  if (grown == nullptr) throw std::bad_alloc();
  bytes_ = static_cast<char*>(grown);
  size_ = size;
}

void StreamFileLines(TextView sourceName, LineChecker& checker, FileReadBuffer& buffer) {
  platform::FileOpening opening = platform::FileOpening::Open(sourceName);
  if (!opening.file) RaiseFileOpenError(sourceName, opening);
  platform::ReadOnlyFile& file = *opening.file;
  BlockReader reader(file, buffer);
  std::size_t markLength = 0;
  const Encoding encoding = DetectMark(reader, markLength);
  // Lines go to the line test as bytes only when they are bytes in the
  // system code page and that code page lets bytes be searched as they are.
  const platform::CodePage systemCodePage = platform::SystemAnsiCodePage();
  switch (encoding) {
    case Encoding::Utf8Mark:
      CheckWellFormedToTheEnd(file, reader, markLength);
      if (systemCodePage == platform::kUtf8CodePage) {
        StreamEncodedLines(reader, sourceName, checker);
      } else {
        StreamUtf8Lines(reader, sourceName, checker);
      }
      return;
    case Encoding::SystemCodePage:
      if (platform::BytesAreSearchable(systemCodePage)) {
        StreamEncodedLines(reader, sourceName, checker);
      } else {
        DecodeWhole(reader, systemCodePage, sourceName, checker);
      }
      return;
    case Encoding::Utf16LittleEndian:
    case Encoding::Utf16BigEndian:
      reader.Consume(markLength);
      StreamUtf16Lines(reader, encoding == Encoding::Utf16BigEndian, sourceName, checker);
      return;
  }
}

}  // namespace tarnwick
