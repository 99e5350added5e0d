// A file named by a file pattern, as a byte source: opened so that writers
// are held off while it is read, its byte-order mark taken off and telling
// how its bytes are text.
//
// A file in a code page whose bytes cannot be searched as they are (a
// double-byte one) is decoded whole, in one conversion, and delivered as
// UTF-16: where a line end directly follows a lead byte, the system's
// conversion decides whether it still ends the line, and only the whole text
// tells. Such a file is held in memory whole, twice over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/byte_source.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "sources/byte_order_mark.h"
#include "sources/file_text_at_offsets.h"

namespace tarnwick {

// Opens a file by its source name. EFOpenError when it cannot be opened.
platform::ReadOnlyFile OpenFile(TextView name);

// What a file's byte-order mark makes of its bytes: the traits of the file
// named `name`, for every source that reads it (the file whole, or a piece
// of it). A file without a mark is text in the system code page.
SourceTraits FileTraits(TextView name, const ByteOrderMark& mark);

// Whether an open file is a regular file, whose reads never wait.
inline bool IsRegularFile(const platform::ReadOnlyFile& file) {
  return file.SizeAtOpen() != platform::ReadOnlyFile::kUnknownSize;
}

class FileSource final : public ByteSource {
 public:
  // Opens the file by its source name and reads its first block into
  // `firstBlock` (kept by the caller from one file to the next, so that a
  // search of many small files does not allocate and clear a block for
  // each), where it looks for a mark. EFOpenError when it cannot be opened;
  // EInOutError when the first read fails. `name` and `firstBlock` must
  // outlive the source.
  FileSource(TextView name, std::string& firstBlock) : FileSource(name, OpenFile(name), firstBlock) {}
  // The same for a file already open.
  FileSource(TextView name, platform::ReadOnlyFile file, std::string& firstBlock);

  const SourceTraits& Traits() const override { return traits_; }
  std::size_t Read(char* into, std::size_t room) override;
  void ReadFrom(std::uint64_t offset) override;
  const TextAtOffsets* AtOffsets() const override { return atOffsets_ ? &*atOffsets_ : nullptr; }

 private:
  // One read of the file itself.
  std::size_t ReadFile(char* into, std::size_t room);
  // Reads the whole file and decodes it into `decoded_`, as little-endian
  // UTF-16 bytes.
  void DecodeWhole(platform::CodePage codePage);

  SourceTraits traits_;
  platform::ReadOnlyFile file_;
  std::uint64_t markLength_ = 0;
  // Where in the file the next read starts.
  std::uint64_t position_ = 0;
  // The last read stopped short exactly at the size the file had when it was
  // opened: the file is at its end, and the read that would say so is spared,
  // one system call for every small file.
  bool atEnd_ = false;
  // The first block, read to look for the mark: `firstBlock` up to
  // firstBytes_, handed out from firstTaken_ on.
  std::string& firstBlock_;
  std::size_t firstBytes_ = 0;
  std::size_t firstTaken_ = 0;
  // The whole text of a file decoded at once, and how much of it is handed out.
  std::optional<std::string> decoded_;
  std::size_t decodedTaken_ = 0;
  // Of a regular file read as it is.
  std::optional<FileTextAtOffsets> atOffsets_;
};

}  // namespace tarnwick
