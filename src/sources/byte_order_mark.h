// The byte-order mark at the start of a file, which decides how its bytes
// are decoded: EF BB BF UTF-8, FF FE UTF-16 little-endian, FE FF UTF-16
// big-endian; without one, the system code page.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick {

enum class FileEncoding { SystemCodePage, Utf8Mark, Utf16LittleEndian, Utf16BigEndian };

struct ByteOrderMark {
  FileEncoding encoding = FileEncoding::SystemCodePage;
  std::size_t length = 0;  // bytes of the mark; 0 without one
};

// The mark that a file starts with. `start` holds its first three bytes, or
// all of a shorter file.
ByteOrderMark SniffByteOrderMark(std::string_view start);

// The longest mark: a file's first bytes up to this many are enough to sniff.
inline constexpr std::size_t kLongestByteOrderMark = 3;

}  // namespace tarnwick
