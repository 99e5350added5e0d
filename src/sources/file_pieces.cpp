#include "sources/file_pieces.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/byte_shortcuts.h"
#include "common/errors.h"
#include "platform/utf8.h"
#include "sources/byte_order_mark.h"
#include "sources/file_source.h"

namespace tarnwick {

namespace {

// How much is read at once to find where a piece starts or ends (a line
// start is usually found in the first few bytes), and to check a piece.
constexpr std::size_t kLookAhead = 64 << 10;
constexpr std::size_t kCheckBlock = 1 << 20;

}  // namespace

namespace {

// Whether the file's text holds a line feed within its first few blocks. A
// file that starts with a line longer than that is taken for a long line
// and searched whole, its line on every core: cut, every piece over which
// the line runs would be read through only to find where it starts.
bool StartsWithShortLines(const platform::ReadOnlyFile& file, std::uint64_t markLength, bool utf16,
                          SourceEncoding encoding) {
  constexpr std::size_t kLooked = 256 << 10;
  std::string bytes(kLooked, '\0');
  const platform::IoResult read = file.ReadAt(markLength, bytes.data(), bytes.size());
  if (read.error != platform::error_code::kNone) RaiseInOutError(read.error);
  const std::string_view text(bytes.data(), read.count);
  if (!utf16) return text.find('\n') != std::string_view::npos;
  const char low = encoding == SourceEncoding::Utf16LittleEndian ? '\n' : '\0';
  const char high = encoding == SourceEncoding::Utf16LittleEndian ? '\0' : '\n';
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    if (text[i] == low && text[i + 1] == high) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<const CutFile> CutFile::Cut(TextView name, platform::ReadOnlyFile& file,
                                            std::uint64_t pieceSize) {
  const std::uint64_t size = file.SizeAtOpen();
  if (size == platform::ReadOnlyFile::kUnknownSize || pieceSize == 0 || size / 2 < pieceSize) return nullptr;
  char start[kLongestByteOrderMark];
  const platform::IoResult read = file.ReadAt(0, start, sizeof start);
  if (read.error != platform::error_code::kNone) RaiseInOutError(read.error);
  const ByteOrderMark mark = SniffByteOrderMark(std::string_view(start, read.count));
  SourceTraits traits = FileTraits(name, mark);
  const bool mustBeChecked = traits.encoding == SourceEncoding::StrictUtf8;
  if (traits.encoding == SourceEncoding::CodePage && !AsciiBytesAreCharacters(traits.codePage)) {
    // On Windows a read at an offset moves the file's position too.
    if (!file.SeekTo(0)) RaiseInOutError(platform::error_code::kIoDevice);
    return nullptr;
  }
  if (mustBeChecked) traits.encoding = SourceEncoding::StrictUtf8CheckedAhead;
  traits.canReadAgain = true;
  const bool utf16 = traits.encoding == SourceEncoding::Utf16LittleEndian ||
                     traits.encoding == SourceEncoding::Utf16BigEndian;
  const std::uint64_t unitPieceSize = utf16 ? pieceSize + (pieceSize & 1) : pieceSize;
  const std::uint64_t text = size - mark.length;
  if (text / 2 < unitPieceSize || !StartsWithShortLines(file, mark.length, utf16, traits.encoding)) {
    if (!file.SeekTo(0)) RaiseInOutError(platform::error_code::kIoDevice);
    return nullptr;
  }
  return std::make_shared<const CutFile>(std::move(file), traits, mark.length, unitPieceSize,
                                         text / unitPieceSize, mustBeChecked);
}

CutFile::CutFile(platform::ReadOnlyFile file, const SourceTraits& traits, std::uint64_t markLength,
                 std::uint64_t pieceSize, std::uint64_t pieces, bool mustBeChecked)
    : file_(std::move(file)),
      traits_(traits),
      markLength_(markLength),
      pieceSize_(pieceSize),
      pieces_(pieces),
      mustBeChecked_(mustBeChecked) {}

FilePiece::FilePiece(const CutFile& file, std::uint64_t index, std::string& scratch)
    : file_(file),
      unit_(file.traits_.encoding == SourceEncoding::Utf16LittleEndian ||
                    file.traits_.encoding == SourceEncoding::Utf16BigEndian
                ? 2
                : 1) {
  const std::uint64_t pieceSize = file.pieceSize_;
  const bool last = index + 1 >= file.pieces_;
  endFrom_ = last ? kToTheEnd : (index + 1) * pieceSize - unit_;
  if (index > 0) {
    const std::optional<std::uint64_t> start = LineStartAfter(index * pieceSize - unit_, endFrom_, scratch);
    // One line runs over the whole piece: the piece before reads it.
    if (!start) {
      end_ = 0;
    } else {
      start_ = *start;
    }
  }
  at_ = start_;
  atOffsets_.emplace(file.file_, file.markLength_ + start_);
}

std::size_t FilePiece::ReadText(std::uint64_t offset, char* into, std::size_t room) const {
  const platform::IoResult read = file_.file_.ReadAt(file_.markLength_ + offset, into, room);
  if (read.error != platform::error_code::kNone) RaiseInOutError(read.error);
  return read.count;
}

std::size_t FilePiece::LineFeed(const char* bytes, std::size_t count, std::uint64_t at,
                                std::uint64_t from) const {
  std::size_t i = from > at ? static_cast<std::size_t>(from - at) : 0;
  if (unit_ == 1) {
    if (i >= count) return std::string_view::npos;
    const void* lineFeed = std::memchr(bytes + i, '\n', count - i);
    return lineFeed == nullptr ? std::string_view::npos
                               : static_cast<std::size_t>(static_cast<const char*>(lineFeed) - bytes);
  }
  // Units start at even offsets of the text.
  if ((at + i) % 2 != 0) ++i;
  const bool littleEndian = file_.traits_.encoding == SourceEncoding::Utf16LittleEndian;
  const char low = littleEndian ? '\n' : '\0';
  const char high = littleEndian ? '\0' : '\n';
  for (; i + 1 < count; i += 2) {
    if (bytes[i] == low && bytes[i + 1] == high) return i;
  }
  return std::string_view::npos;
}

std::optional<std::uint64_t> FilePiece::LineStartAfter(std::uint64_t from, std::uint64_t limit,
                                                       std::string& scratch) const {
  scratch.resize(kLookAhead);
  for (std::uint64_t at = from; at < limit;) {
    std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), limit - at));
    if (unit_ == 2 && room > 1) room &= ~std::size_t{1};
    const std::size_t count = ReadText(at, scratch.data(), room);
    if (count == 0) return std::nullopt;
    const std::size_t lineFeed = LineFeed(scratch.data(), count, at, from);
    if (lineFeed != std::string_view::npos) return at + lineFeed + unit_;
    // A unit cut by the end of the read is read again with the next.
    at += unit_ == 2 ? count & ~std::size_t{1} : count;
    if (unit_ == 2 && count < 2) return std::nullopt;
  }
  return std::nullopt;
}

std::size_t FilePiece::Read(char* into, std::size_t room) {
  if (end_ == kToTheEnd && endFrom_ != kToTheEnd && at_ > endFrom_) {
    // Gone on past the place where the end is looked for without reading
    // it: the end is found there first, so that it is the one the next
    // piece starts at.
    std::string scratch;
    end_ = LineStartAfter(endFrom_, kToTheEnd, scratch).value_or(kToTheEnd);
    endFrom_ = kToTheEnd;
  }
  if (end_ != kToTheEnd) {
    if (at_ >= end_) return 0;
    room = static_cast<std::size_t>(std::min<std::uint64_t>(room, end_ - at_));
  }
  // Whole units, so that a line feed is never cut by the end of a read.
  if (unit_ == 2 && room > 1) room &= ~std::size_t{1};
  std::size_t count = ReadText(at_, into, room);
  if (unit_ == 2 && count % 2 != 0) count = WholeUnits(into, count, room);
  if (end_ == kToTheEnd && endFrom_ != kToTheEnd && at_ + count > endFrom_) {
    const std::size_t lineFeed = LineFeed(into, count, at_, endFrom_);
    if (lineFeed != std::string_view::npos) {
      count = lineFeed + unit_;
      end_ = at_ + count;
    }
  }
  at_ += count;
  return count;
}

// An odd byte at the end of UTF-16 text forms no unit and is left out of
// it; in a piece it is left out here, where a piece of one byte would count
// as a text of one byte alone. Elsewhere a read that stops inside a unit
// gives the unit's first byte with the next read.
std::size_t FilePiece::WholeUnits(char* into, std::size_t count, std::size_t room) {
  char next = 0;
  if (ReadText(at_ + count, &next, 1) == 0) return count - 1;
  if (count > 1 || room == 1) return count > 1 ? count - 1 : count;
  return 1 + ReadText(at_ + 1, into + 1, 1);
}

void FilePiece::ReadFrom(std::uint64_t offset) { at_ = start_ + offset; }

void FilePiece::CheckWellFormed(std::string& scratch) {
  scratch.resize(kCheckBlock);
  platform::utf8::PartsCheck check;
  while (const std::size_t count = Read(scratch.data(), scratch.size())) {
    if (!check.Add(std::string_view(scratch.data(), count))) RaiseEncodingError();
  }
  if (!check.AtRest()) RaiseEncodingError();
  ReadFrom(0);
}

}  // namespace tarnwick
