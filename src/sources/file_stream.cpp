#include "sources/file_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/byte_shortcuts.h"
#include "common/errors.h"
#include "common/line_ends.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "sources/byte_order_mark.h"
#include "sources/utf16_units.h"

namespace tarnwick {

namespace {

// Small enough that a block is still in the processor's cache when it is
// searched after the copy from the kernel, large enough that system calls
// cost little.
constexpr std::size_t kBlockSize = 128 << 10;

// Bytes read from a file, the unfinished end of one block kept in front of
// the next.
class BlockReader {
 public:
  BlockReader(platform::ReadOnlyFile& file, FileReadBuffer& buffer) : file_(file), buffer_(buffer) {}

  // Reads more after the bytes kept; false at end of file.
  bool ReadMore() {
    if (atEnd_) return false;
    if (kept_ + kBlockSize > buffer_.Size()) {
      buffer_.Reserve(std::max(buffer_.Size() * 2, kept_ + kBlockSize));
    }
    const std::size_t room = buffer_.Size() - kept_;
    const platform::IoResult result = file_.Read(buffer_.Data() + kept_, room);
    if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
    kept_ += result.count;
    // A read that stopped short exactly at the size the file had when it was
    // opened has met its end: the read that would say so is spared, one
    // system call for every small file.
    atEnd_ = result.count < room && offset_ + kept_ == file_.SizeAtOpen();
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
    offset_ += count;
  }

  // Where in the file the kept bytes start.
  std::uint64_t Offset() const { return offset_; }

  // Drops the kept bytes and goes on reading at `offset`; false where the
  // file cannot seek (it is then left as it was).
  bool RestartAt(std::uint64_t offset) {
    if (!file_.SeekTo(offset)) return false;
    kept_ = 0;
    offset_ = offset;
    atEnd_ = false;
    return true;
  }

  // Whether the file can be read again from an earlier offset.
  bool CanReadAgain() { return file_.SeekTo(offset_ + kept_); }

 private:
  platform::ReadOnlyFile& file_;
  FileReadBuffer& buffer_;
  std::size_t kept_ = 0;  // bytes in buffer_ not yet handed over; never above its size
  std::uint64_t offset_ = 0;  // where in the file buffer_ starts
  bool atEnd_ = false;        // the last read met the end of the file
};

// Looks at the first bytes of the file for a byte-order mark.
ByteOrderMark DetectMark(BlockReader& reader) {
  reader.ReadAtLeast(kLongestByteOrderMark);
  return SniffByteOrderMark(reader.Bytes());
}

// Raises EEncodingError unless `bytes` are well-formed UTF-8; with `more`,
// a sequence cut by their end may be finished by the bytes that follow.
// Returns how many bytes form whole sequences.
std::size_t CheckWellFormed(std::string_view bytes, bool more) {
  const std::size_t good = platform::utf8::WellFormedPrefix(bytes);
  if (good != bytes.size() && !(more && platform::utf8::IsUnfinishedSequence(bytes.substr(good)))) {
    RaiseEncodingError();
  }
  return good;
}

// Checks the file from `offset` to its end, reading onward, and leaves the
// reader at `offset` again, with nothing kept.
void CheckWellFormedAhead(BlockReader& reader, std::uint64_t offset) {
  if (!reader.RestartAt(offset)) RaiseInOutError(platform::error_code::kIoDevice);
  bool more = true;
  while (more) {
    more = reader.ReadMore();
    reader.Consume(CheckWellFormed(reader.Bytes(), more));
  }
  if (!reader.RestartAt(offset)) RaiseInOutError(platform::error_code::kIoDevice);
}

// Output held while the lines of a file with the UTF-8 mark are searched
// and checked in the same read: a malformed file must write nothing, and
// only its end tells. Where the checker cannot hold more, or at a line
// longer than a block, the holding ends: the rest of the file is then
// checked first, and the search goes on where it was.
class HeldUntilChecked {
 public:
  HeldUntilChecked(BlockReader& reader, LineChecker& checker) : reader_(reader), checker_(checker) {
    checker_.HoldOutput();
  }

  // Before bytes are handed over, which end at a line end or at the end of
  // the file: checks them, well-formed there meaning well-formed in the file.
  // False when the rest of the file had to be checked first instead: the
  // reader is then back at their start, with nothing kept.
  bool Check(std::string_view bytes) {
    if (!holding_) return true;
    if (!checker_.CanHoldMore(bytes.size())) {
      CheckTheRestAhead();
      return false;
    }
    CheckWellFormed(bytes, false);
    return true;
  }

  // Checks from the reader's kept bytes to the end of the file and lets the
  // output go; the reader is left where it was, with nothing kept.
  void CheckTheRestAhead() {
    if (!holding_) return;
    CheckWellFormedAhead(reader_, reader_.Offset());
    Release();
  }

  // At the end of the file, every byte checked.
  void Release() {
    if (!holding_) return;
    holding_ = false;
    checker_.ReleaseHeldOutput();
  }

 private:
  BlockReader& reader_;
  LineChecker& checker_;
  bool holding_ = true;
};

// Reads `length` bytes from the reader's offset and hands them to `visit`,
// a block at a time, each a whole number of `unitSize` bytes.
template <typename Visit>
void ReadOnward(BlockReader& reader, std::uint64_t length, std::size_t unitSize, Visit&& visit) {
  while (length > 0) {
    const std::size_t whole = reader.Bytes().size() - reader.Bytes().size() % unitSize;
    if (whole == 0) {
      // The file became shorter since it was read.
      if (!reader.ReadMore()) RaiseInOutError(platform::error_code::kIoDevice);
      continue;
    }
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(whole, length));
    visit(reader.Bytes().substr(0, taken));
    reader.Consume(taken);
    length -= taken;
  }
}

enum class LongLineOutcome {
  Done,       // the reader is at the start of the next line
  Stop,       // the checker wants no more lines of this file
  HoldWhole,  // the reader is back at the line's start: it is to be held whole
};

// After a long line's last part: what the checker decided. A line that is
// written is read again from `lineStart` and handed over by `writeAgain`,
// given its length in bytes; the reader then goes on at `nextLine`.
template <typename HoldWhole, typename WriteAgain>
LongLineOutcome EndLongLine(BlockReader& reader, LineChecker& checker, std::uint64_t lineStart,
                            std::uint64_t lineEnd, std::uint64_t nextLine, HoldWhole&& holdWhole,
                            WriteAgain&& writeAgain) {
  switch (checker.EndLongLine()) {
    case LongLineEnd::Continue: return LongLineOutcome::Done;
    case LongLineEnd::Stop: return LongLineOutcome::Stop;
    case LongLineEnd::HoldWhole: return holdWhole();
    case LongLineEnd::WriteAgain: break;
  }
  if (!reader.RestartAt(lineStart)) RaiseInOutError(platform::error_code::kIoDevice);
  writeAgain(lineEnd - lineStart);
  if (!reader.RestartAt(nextLine)) RaiseInOutError(platform::error_code::kIoDevice);
  return checker.EndWrittenLine() == SourceStep::Stop ? LongLineOutcome::Stop : LongLineOutcome::Done;
}

// The unfinished line the reader holds, already longer than a block, is
// handed to the checker in parts, so that memory stays within a few blocks
// however long the line; it is read again only where the checker needs its
// text after all.
LongLineOutcome PassOverLongLine(BlockReader& reader, platform::CodePage codePage, TextView sourceName,
                                 LineChecker& checker) {
  const std::uint64_t lineStart = reader.Offset();
  const bool canReadAgain = reader.CanReadAgain();
  if (!checker.BeginLongLine(codePage, canReadAgain, sourceName)) return LongLineOutcome::HoldWhole;
  auto holdWhole = [&] {
    if (!reader.RestartAt(lineStart)) RaiseInOutError(platform::error_code::kIoDevice);
    return LongLineOutcome::HoldWhole;
  };

  bool more = true;
  for (;;) {
    const std::string_view bytes = reader.Bytes();
    const std::size_t end = LineEnds<char>(bytes).Next(0);
    if (checker.CheckLongLinePart(bytes.substr(0, end)) == LongLineStep::HoldWhole) return holdWhole();
    reader.Consume(end);
    if (end < bytes.size() || !more) break;
    more = reader.ReadMore();
  }
  const std::uint64_t lineEnd = reader.Offset();
  // The line end: CR, LF or CR LF, the LF perhaps not read yet.
  if (!reader.Bytes().empty() && reader.Bytes()[0] == '\r') {
    if (reader.Bytes().size() == 1) reader.ReadMore();
    reader.Consume(1);
  }
  if (!reader.Bytes().empty() && reader.Bytes()[0] == '\n') reader.Consume(1);
  const std::uint64_t nextLine = reader.Offset();

  return EndLongLine(reader, checker, lineStart, lineEnd, nextLine, holdWhole, [&](std::uint64_t length) {
    ReadOnward(reader, length, 1, [&](std::string_view part) { checker.WriteLongLinePart(part); });
  });
}

// Hands the file's lines over in blocks of bytes in `codePage`. With
// `held`, the bytes are checked as UTF-8 before they are handed over.
void StreamEncodedLines(BlockReader& reader, platform::CodePage codePage, TextView sourceName,
                        LineChecker& checker, HeldUntilChecked* held = nullptr) {
  bool more = true;
  std::size_t searchedTo = 0;  // kept bytes already known to hold no line end
  bool holdWhole = false;      // the unfinished line is held whole
  for (;;) {
    const std::string_view bytes = reader.Bytes();
    const std::size_t end = more ? WholeLinesEnd(bytes, searchedTo) : bytes.size();
    if (end > 0) {
      if (held != nullptr && !held->Check(bytes.substr(0, end))) {
        searchedTo = 0;
        more = reader.ReadMore();
        continue;
      }
      const SourceStep step = checker.CheckLines(EncodedText{bytes.substr(0, end), codePage}, sourceName);
      reader.Consume(end);
      if (step == SourceStep::Stop) break;
      holdWhole = false;
    }
    if (!more) break;
    // A line longer than a block goes out in parts as it is read, which
    // cannot be held: the rest of the file is checked first, and the line
    // read again.
    if (!holdWhole && reader.Bytes().size() >= kBlockSize && held != nullptr) held->CheckTheRestAhead();
    if (!holdWhole && reader.Bytes().size() >= kBlockSize) {
      switch (PassOverLongLine(reader, codePage, sourceName, checker)) {
        case LongLineOutcome::Stop: return;
        case LongLineOutcome::Done: searchedTo = 0; continue;
        case LongLineOutcome::HoldWhole: holdWhole = true; break;
      }
    }
    // A CR held back at the end is looked at again with the byte after it.
    searchedTo = reader.Bytes().empty() ? 0 : reader.Bytes().size() - 1;
    more = reader.ReadMore();
  }
  if (held == nullptr) return;
  if (more) held->CheckTheRestAhead();
  held->Release();
}

// A file with the UTF-8 mark: checked to its end before any of its output
// is written. A file that can be read again is checked as it is searched;
// any other is read whole and checked first.
void StreamMarkedUtf8Lines(BlockReader& reader, std::size_t markLength, TextView sourceName,
                           LineChecker& checker) {
  reader.Consume(markLength);
  if (reader.CanReadAgain()) {
    HeldUntilChecked held(reader, checker);
    StreamEncodedLines(reader, platform::kUtf8CodePage, sourceName, checker, &held);
    return;
  }
  while (reader.ReadMore()) {
  }
  CheckWellFormed(reader.Bytes(), false);
  StreamEncodedLines(reader, platform::kUtf8CodePage, sourceName, checker);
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
  checker.CheckLines(TextView(text), sourceName);
}

// Takes the code units of the reader's bytes into `text`, leaving an odd
// last byte for its partner.
void TakeUtf16Units(BlockReader& reader, bool bigEndian, Text& text) {
  const std::string_view bytes = reader.Bytes();
  AppendUtf16Units(bytes, bigEndian, text);
  reader.Consume(bytes.size() - bytes.size() % 2);
}

// As PassOverLongLine, for UTF-16 text: the unfinished line is the whole of
// `text`, already longer than a block, whose units the reader has already
// passed. Done: `text` holds the units after the line end. HoldWhole: the
// line is to be held whole, from its start in `text` (which is emptied and
// the reader put back to the line's start if it had gone on).
LongLineOutcome PassOverLongTextLine(BlockReader& reader, Text& text, bool bigEndian, TextView sourceName,
                                     LineChecker& checker) {
  const std::uint64_t lineStart = reader.Offset() - 2 * std::uint64_t{text.size()};
  const bool canReadAgain = reader.CanReadAgain();
  if (!checker.BeginLongTextLine(canReadAgain, sourceName)) return LongLineOutcome::HoldWhole;
  auto holdWhole = [&] {
    if (!reader.RestartAt(lineStart)) RaiseInOutError(platform::error_code::kIoDevice);
    text.clear();
    return LongLineOutcome::HoldWhole;
  };

  std::uint64_t lineUnits = 0;
  bool more = true;
  for (;;) {
    const std::size_t end = LineEnds<char16_t>(text).Next(0);
    if (checker.CheckLongLinePart(TextView(text).substr(0, end)) == LongLineStep::HoldWhole) return holdWhole();
    lineUnits += end;
    const bool ended = end < text.size();
    text.erase(0, end);
    if (ended || !more) break;
    more = reader.ReadMore();
    TakeUtf16Units(reader, bigEndian, text);
  }
  // The line end: CR, LF or CR LF, the LF perhaps not read yet.
  std::size_t lineEndUnits = 0;
  if (!text.empty() && text[0] == u'\r') {
    if (text.size() == 1 && reader.ReadAtLeast(2)) TakeUtf16Units(reader, bigEndian, text);
    lineEndUnits = 1;
  }
  if (lineEndUnits < text.size() && text[lineEndUnits] == u'\n') ++lineEndUnits;
  text.erase(0, lineEndUnits);
  const std::uint64_t lineEnd = lineStart + 2 * lineUnits;
  const std::uint64_t nextLine = lineEnd + 2 * lineEndUnits;

  return EndLongLine(reader, checker, lineStart, lineEnd, nextLine, holdWhole, [&](std::uint64_t length) {
    // The units after the line end are read again with the next line.
    text.clear();
    Text part;
    ReadOnward(reader, length, 2, [&](std::string_view bytes) {
      part.clear();
      AppendUtf16Units(bytes, bigEndian, part);
      checker.WriteLongLinePart(TextView(part));
    });
  });
}

void StreamUtf16Lines(BlockReader& reader, bool bigEndian, TextView sourceName,
                      LineChecker& checker) {
  // A lone byte after the mark can form no code unit at all.
  bool more = reader.ReadAtLeast(2);
  if (reader.Bytes().size() == 1) RaiseEncodingError();

  Text text;
  std::size_t searchedTo = 0;
  bool holdWhole = false;  // the unfinished line is held whole
  for (;;) {
    // Code units are taken unchecked; an odd byte waits for its partner, and
    // is dropped at the end of the file.
    TakeUtf16Units(reader, bigEndian, text);

    const std::size_t end = more ? WholeLinesEnd(TextView(text), searchedTo) : text.size();
    if (end > 0) {
      if (checker.CheckLines(TextView(text).substr(0, end), sourceName) == SourceStep::Stop) return;
      text.erase(0, end);
      holdWhole = false;
    }
    if (!more) return;
    if (!holdWhole && text.size() >= kBlockSize / 2) {
      switch (PassOverLongTextLine(reader, text, bigEndian, sourceName, checker)) {
        case LongLineOutcome::Stop: return;
        case LongLineOutcome::Done: searchedTo = 0; continue;
        case LongLineOutcome::HoldWhole: holdWhole = true; break;
      }
    }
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
  const ByteOrderMark mark = DetectMark(reader);
  switch (mark.encoding) {
    case FileEncoding::Utf8Mark:
      StreamMarkedUtf8Lines(reader, mark.length, sourceName, checker);
      return;
    case FileEncoding::SystemCodePage: {
      const platform::CodePage systemCodePage = platform::SystemAnsiCodePage();
      if (AsciiBytesAreCharacters(systemCodePage)) {
        StreamEncodedLines(reader, systemCodePage, sourceName, checker);
      } else {
        DecodeWhole(reader, systemCodePage, sourceName, checker);
      }
      return;
    }
    case FileEncoding::Utf16LittleEndian:
    case FileEncoding::Utf16BigEndian:
      reader.Consume(mark.length);
      StreamUtf16Lines(reader, mark.encoding == FileEncoding::Utf16BigEndian, sourceName, checker);
      return;
  }
}

}  // namespace tarnwick
