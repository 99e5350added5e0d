/*
 * Settles a file's encoding from its first block, then serves the text by one of two paths: a
 * decoded copy in memory, or the rest of that block followed by direct reads of the file. The
 * constructor picks the path once, and Read and ReadFrom test decoded_ first to follow it. Offsets
 * given to ReadFrom start after the mark, while position_ counts from the start of the file.
 */
#include "sources/file_source.h"

#include <algorithm>
#include <cstring>

#include "common/byte_shortcuts.h"
#include "common/errors.h"
#include "sources/byte_order_mark.h"

namespace tarnwick {

namespace {

// As large as the search's own blocks: a small file is read whole by the
// read that looks for its mark.
constexpr std::size_t kFirstBlockSize = 128 << 10;

}  // namespace

platform::ReadOnlyFile OpenFile(TextView name) {
  platform::FileOpening opening = platform::FileOpening::Open(name);
  if (!opening.file) RaiseFileOpenError(name, opening);
  return std::move(*opening.file);
}

FileSource::FileSource(TextView name, platform::ReadOnlyFile file, std::string& firstBlock)
    : file_(std::move(file)), firstBlock_(firstBlock) {
  // Its size stays at a block: growing a string clears the new bytes, which
  // would cost more than reading a small file.
  if (firstBlock_.size() < kFirstBlockSize) firstBlock_.resize(kFirstBlockSize);
  // One read may give fewer bytes than the longest mark, so reading goes on until there are enough
  // or the file ends.
  while (firstBytes_ < kLongestByteOrderMark) {
    const std::size_t count = ReadFile(firstBlock_.data() + firstBytes_, kFirstBlockSize - firstBytes_);
    if (count == 0) break;
    firstBytes_ += count;
  }
  const ByteOrderMark mark = SniffByteOrderMark(std::string_view(firstBlock_.data(), firstBytes_));
  markLength_ = mark.length;
  firstTaken_ = mark.length;
  const bool canSeek = file_.SizeAtOpen() != platform::ReadOnlyFile::kUnknownSize || file_.SeekTo(position_);
  traits_ = FileTraits(name, mark);
  // Known at open for a regular file; anything else is asked once.
  traits_.canReadAgain = canSeek;
  if (traits_.encoding == SourceEncoding::CodePage && !AsciiBytesAreCharacters(traits_.codePage)) {
    DecodeWhole(traits_.codePage);
    traits_.encoding = SourceEncoding::Utf16LittleEndian;
    // Reading again now only moves within decoded_, so it works even where the file cannot seek.
    traits_.canReadAgain = true;
  }
  // Offsets in decoded text do not match offsets in the file, so reads at offsets are offered only
  // for undecoded text.
  if (!decoded_ && IsRegularFile(file_)) atOffsets_.emplace(file_, markLength_);
}

SourceTraits FileTraits(TextView name, const ByteOrderMark& mark) {
  SourceTraits traits;
  traits.name = name;
  switch (mark.encoding) {
    case FileEncoding::Utf8Mark:
      traits.encoding = SourceEncoding::StrictUtf8;
      traits.codePage = platform::kUtf8CodePage;
      break;
    case FileEncoding::Utf16LittleEndian: traits.encoding = SourceEncoding::Utf16LittleEndian; break;
    case FileEncoding::Utf16BigEndian: traits.encoding = SourceEncoding::Utf16BigEndian; break;
    case FileEncoding::SystemCodePage:
      traits.encoding = SourceEncoding::CodePage;
      traits.codePage = platform::SystemAnsiCodePage();
      break;
  }
  return traits;
}

std::size_t FileSource::ReadFile(char* into, std::size_t room) {
  if (atEnd_ || room == 0) return 0;
  const platform::IoResult result = file_.Read(into, room);
  if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
  position_ += result.count;
  // A 100-byte regular file asked for 131072 bytes gives 100, and position_ then equals its size,
  // so the next call returns 0 without a read.
  atEnd_ = result.count == 0 || (result.count < room && position_ == file_.SizeAtOpen());
  return result.count;
}

std::size_t FileSource::Read(char* into, std::size_t room) {
  if (decoded_) {
    const std::size_t count = std::min(room, decoded_->size() - decodedTaken_);
    std::memcpy(into, decoded_->data() + decodedTaken_, count);
    decodedTaken_ += count;
    return count;
  }
  if (firstTaken_ < firstBytes_) {
    const std::size_t count = std::min(room, firstBytes_ - firstTaken_);
    std::memcpy(into, firstBlock_.data() + firstTaken_, count);
    firstTaken_ += count;
    return count;
  }
  return ReadFile(into, room);
}

void FileSource::ReadFrom(std::uint64_t offset) {
  if (decoded_) {
    // The limit keeps the subtraction in Read from wrapping round when the offset lies past the
    // end.
    decodedTaken_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, decoded_->size()));
    return;
  }
  const std::uint64_t filePosition = markLength_ + offset;
  if (!file_.SeekTo(filePosition)) RaiseInOutError(platform::error_code::kIoDevice);
  position_ = filePosition;
  // Left set, this would make ReadFile return 0 at once after going back.
  atEnd_ = false;
  // Counts the first block as handed out, or Read would serve its leftover bytes instead of those
  // at the new position.
  firstTaken_ = firstBytes_;
}

void FileSource::DecodeWhole(platform::CodePage codePage) {
  // Starts with the bytes already read past the mark, which ReadFile will not give again.
  std::string bytes(firstBlock_.data() + firstTaken_, firstBytes_ - firstTaken_);
  firstTaken_ = firstBytes_;
  constexpr std::size_t kChunk = 1 << 20;
  for (;;) {
    const std::size_t from = bytes.size();
    bytes.resize(from + kChunk);
    const std::size_t count = ReadFile(bytes.data() + from, kChunk);
    bytes.resize(from + count);
    if (count == 0) break;
  }
  const Text text = platform::MultiByteToWideChar(codePage, bytes);
  // Frees the raw bytes before decoded_ is allocated; clear() would keep their memory.
  std::string().swap(bytes);
  decoded_.emplace(2 * text.size(), '\0');
  // Shifts put the low byte first whatever the machine's byte order: the unit 0x3042 becomes 42
  // 30.
  for (std::size_t i = 0; i < text.size(); ++i) {
    (*decoded_)[2 * i] = static_cast<char>(text[i] & 0xFF);
    (*decoded_)[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
}

}  // namespace tarnwick
