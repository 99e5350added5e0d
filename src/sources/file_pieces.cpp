#include "sources/file_pieces.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/byte_shortcuts.h"
#include "common/errors.h"
#include "sources/byte_order_mark.h"
#include "sources/file_source.h"

namespace tarnwick {

namespace {

// How much is read at once to find where a piece starts or ends: a line
// start is usually found in the first few bytes.
constexpr std::size_t kLookAhead = 64 << 10;

}  // namespace

std::shared_ptr<const CutFile> CutFile::Cut(TextView name, platform::ReadOnlyFile& file, std::uint64_t pieceSize) {
  const std::uint64_t size = file.SizeAtOpen();
  if (size == platform::ReadOnlyFile::kUnknownSize || pieceSize == 0 || size / 2 < pieceSize) return nullptr;
  char start[kLongestByteOrderMark];
  const platform::IoResult read = file.ReadAt(0, start, sizeof start);
  if (read.error != platform::error_code::kNone) RaiseInOutError(read.error);
  SourceTraits traits = FileTraits(name, SniffByteOrderMark(std::string_view(start, read.count)));
  if (traits.encoding != SourceEncoding::CodePage || !AsciiBytesAreCharacters(traits.codePage)) {
    // On Windows a read at an offset moves the file's position too.
    if (!file.SeekTo(0)) RaiseInOutError(platform::error_code::kIoDevice);
    return nullptr;
  }
  traits.canReadAgain = true;
  return std::make_shared<const CutFile>(name, std::move(file), pieceSize, size / pieceSize, traits);
}

FilePiece::FilePiece(const CutFile& file, std::uint64_t index, std::string& scratch) : file_(file) {
  const std::uint64_t pieceSize = file.pieceSize_;
  const bool last = index + 1 >= file.pieces_;
  endFrom_ = last ? kToTheEnd : (index + 1) * pieceSize - 1;
  if (index > 0) {
    const std::optional<std::uint64_t> start = LineStartAfter(index * pieceSize - 1, endFrom_, scratch);
    // One line runs over the whole piece: the piece before reads it.
    if (!start) {
      end_ = 0;
      return;
    }
    start_ = *start;
  }
  at_ = start_;
}

std::optional<std::uint64_t> FilePiece::LineStartAfter(std::uint64_t from, std::uint64_t limit, std::string& scratch) {
  scratch.resize(kLookAhead);
  for (std::uint64_t at = from; at < limit;) {
    const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(scratch.size(), limit - at));
    const platform::IoResult read = file_.file_.ReadAt(at, scratch.data(), room);
    if (read.error != platform::error_code::kNone) RaiseInOutError(read.error);
    if (read.count == 0) return std::nullopt;
    const std::size_t lineFeed = std::string_view(scratch.data(), read.count).find('\n');
    if (lineFeed != std::string_view::npos) return at + lineFeed + 1;
    at += read.count;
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
  const platform::IoResult read = file_.file_.ReadAt(at_, into, room);
  if (read.error != platform::error_code::kNone) RaiseInOutError(read.error);
  std::size_t count = read.count;
  if (end_ == kToTheEnd && endFrom_ != kToTheEnd && at_ + count > endFrom_) {
    const std::size_t skip = static_cast<std::size_t>(endFrom_ - at_);
    const void* lineFeed = std::memchr(into + skip, '\n', count - skip);
    if (lineFeed != nullptr) {
      count = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - into) + 1;
      end_ = at_ + count;
    }
  }
  at_ += count;
  return count;
}

void FilePiece::ReadFrom(std::uint64_t offset) { at_ = start_ + offset; }

}  // namespace tarnwick
