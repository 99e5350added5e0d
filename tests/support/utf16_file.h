// The bytes of a UTF-16 file as a test or fuzzer writes it: the byte-order
// mark of its byte order, then every code unit as it is, unpaired surrogates
// too, so that a file can hold what no well-formed text holds.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick::testing {

enum class ByteOrder { LittleEndian, BigEndian };

inline std::string Utf16File(std::u16string_view text, ByteOrder order) {
  const bool big = order == ByteOrder::BigEndian;
  std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
  bytes.reserve(2 + 2 * text.size());
  for (const char16_t unit : text) {
    const auto high = static_cast<char>(unit >> 8);
    const auto low = static_cast<char>(unit & 0xFF);
    bytes += big ? high : low;
    bytes += big ? low : high;
  }
  return bytes;
}

}  // namespace tarnwick::testing
