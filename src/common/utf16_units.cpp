#include "common/utf16_units.h"

#include <bit>
#include <cstring>

namespace tarnwick {

void CopyUtf16Units(std::string_view bytes, bool bigEndian, char16_t* units) {
  const std::size_t count = bytes.size() / 2;
  if (bigEndian == (std::endian::native == std::endian::big)) {
    // The text's byte order is the machine's: the bytes are the code units.
    std::memcpy(units, bytes.data(), 2 * count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
}

}  // namespace tarnwick
