// The text of an open regular file read at offsets: its bytes from some
// place on (after its byte-order mark, or from a piece's start), read with
// ReadAt, which several threads may do at once.
#pragma once

#include <cstdint>

#include "common/byte_source.h"
#include "common/errors.h"
#include "platform/platform.h"

namespace tarnwick {

class FileTextAtOffsets final : public TextAtOffsets {
 public:
  // The text of `file` from byte `start` on; `file` must outlive it.
  FileTextAtOffsets(const platform::ReadOnlyFile& file, std::uint64_t start) : file_(file), start_(start) {}

  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t room) const override {
    const platform::IoResult read = file_.ReadAt(start_ + offset, into, room);
    if (read.error != platform::error_code::kNone) RaiseInOutError(read.error);
    return read.count;
  }

  std::uint64_t SizeAtOpen() const override {
    const std::uint64_t size = file_.SizeAtOpen();
    return size > start_ ? size - start_ : 0;
  }

 private:
  const platform::ReadOnlyFile& file_;
  const std::uint64_t start_;
};

}  // namespace tarnwick
