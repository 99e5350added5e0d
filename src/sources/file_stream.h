// Reading a file in blocks: memory stays flat however large the file, and
// lines are handed over in blocks, as bytes in their code page where the file
// has no UTF-16 mark, so that the search decodes only the lines it has to.
//
// The byte-order mark decides the decoding; a file with the UTF-8 mark is
// checked to its end before any output of its lines is written, so that a
// malformed one fails without output, and it is checked as it is read, so
// that it is read once; writers are held off while the file is open.
#pragma once

#include <cstddef>

#include "common/line_checker.h"
#include "platform/text.h"

namespace tarnwick {

// Memory for reading files, kept from one file to the next so that a search
// of many small files does not allocate (and clear) a block for each.
class FileReadBuffer {
 public:
  FileReadBuffer() = default;
  ~FileReadBuffer();
  FileReadBuffer(const FileReadBuffer&) = delete;
  FileReadBuffer& operator=(const FileReadBuffer&) = delete;

  char* Data() { return bytes_; }
  std::size_t Size() const { return size_; }
  // Makes room for at least `size` bytes, keeping the bytes already held.
  void Reserve(std::size_t size);

 private:
  char* bytes_ = nullptr;  // from malloc, so that growing a large block need not copy it
  std::size_t size_ = 0;
};

// Opens the file by its source name and hands all its lines to `checker`,
// stopping early only when the checker says Stop. EFOpenError when it cannot
// be opened; EEncodingError for ill-formed UTF-8 after a UTF-8 mark, or a
// single byte after a UTF-16 mark; EInOutError when a read fails.
void StreamFileLines(TextView sourceName, LineChecker& checker, FileReadBuffer& buffer);

}  // namespace tarnwick
