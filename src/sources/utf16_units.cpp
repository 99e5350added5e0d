#include "sources/utf16_units.h"

#include <bit>
#include <cstring>

namespace tarnwick {

void AppendUtf16Units(std::string_view bytes, bool bigEndian, Text& text) {
  const std::size_t units = bytes.size() / 2;
  const std::size_t from = text.size();
  text.resize(from + units);
  if (bigEndian == (std::endian::native == std::endian::big)) {
    // The file's byte order is the machine's: the bytes are the code units.
    std::memcpy(text.data() + from, bytes.data(), 2 * units);
    return;
  }
  for (std::size_t i = 0; i < units; ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    text[from + i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
}

}  // namespace tarnwick
