/*
 * Turns a named file into a list of decoded lines. LoadTextLines reads all the bytes with
 * ReadToEnd, DecodeText picks the decoding from the byte-order mark, and SplitLines cuts the
 * result; failures leave as raised errors, not as partial lists.
 */
#include "reference/whole_file.h"

#include <optional>
#include <string>

#include "common/errors.h"
#include "common/line_ends.h"
#include "common/utf16_units.h"
#include "platform/platform.h"
#include "reference/split_lines.h"
#include "sources/byte_order_mark.h"

namespace tarnwick::reference {

namespace {

std::string ReadToEnd(platform::ReadOnlyFile& file) {
  std::string bytes;
  std::size_t chunk = 64 * 1024;
  for (;;) {
    if (bytes.capacity() - bytes.size() < chunk) bytes.reserve(bytes.size() * 2 + chunk);
    const std::size_t used = bytes.size();
    // Read may write only within size(), so the string is stretched over its whole capacity and
    // cut back to the bytes that arrived, before the error and the end are looked at.
    bytes.resize(bytes.capacity());
    const platform::IoResult result = file.Read(bytes.data() + used, bytes.size() - used);
    bytes.resize(used + result.count);
    if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
    if (result.count == 0) return bytes;
  }
}

// Whether `bytes` are well-formed UTF-8, by the table of well-formed byte
// sequences: no overlong form, no surrogate, nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view bytes) {
  auto in = [](unsigned char byte, unsigned low, unsigned high) { return byte >= low && byte <= high; };
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    // Only the second byte's range depends on the lead: E0 80 80 would be overlong, ED A0 80 the
    // surrogate D800, and F4 90 80 80 the value 110000, one past the last code point.
    unsigned secondLow = 0x80;
    unsigned secondHigh = 0xBF;
    if (lead <= 0x7F) {
      length = 1;
    } else if (in(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
      length = 3;
      if (lead == 0xE0) secondLow = 0xA0;
      if (lead == 0xED) secondHigh = 0x9F;
    } else if (in(lead, 0xF0, 0xF4)) {
      length = 4;
      if (lead == 0xF0) secondLow = 0x90;
      if (lead == 0xF4) secondHigh = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off by the end is ill-formed, such as a final E2 82; the test also keeps the
    // loop below inside `bytes`.
    if (at + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(bytes[at + k]);
      if (k == 1 ? !in(byte, secondLow, secondHigh) : !in(byte, 0x80, 0xBF)) return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

Text DecodeText(std::string_view bytes) {
  const ByteOrderMark mark = SniffByteOrderMark(bytes);
  const std::string_view rest = bytes.substr(mark.length);
  switch (mark.encoding) {
    case FileEncoding::Utf8Mark: {
      if (!IsWellFormedUtf8(rest)) RaiseEncodingError();
      return platform::MultiByteToWideChar(platform::kUtf8CodePage, rest);
    }
    case FileEncoding::Utf16LittleEndian:
    case FileEncoding::Utf16BigEndian: {
      if (rest.size() == 1) RaiseEncodingError();
      Text text;
      // Five bytes give 5 / 2 = 2 units. The text needs its size first, because the copy writes
      // through a bare pointer.
      text.resize(rest.size() / 2);
      CopyUtf16Units(rest, mark.encoding == FileEncoding::Utf16BigEndian, text.data());
      return text;
    }
    case FileEncoding::SystemCodePage: break;
  }
  return platform::MultiByteToWideChar(platform::SystemAnsiCodePage(), bytes);
}

std::vector<Text> LoadTextLines(TextView sourceName) {
  std::string bytes;
  {
    platform::FileOpening opening = platform::FileOpening::Open(sourceName);
    if (!opening.file) RaiseFileOpenError(sourceName, opening);
    bytes = ReadToEnd(*opening.file);
  }  // closed here, before the text is decoded and its lines tested
  // The decoded text is a temporary that lives until this statement ends, and SplitLines copies
  // each line out of it, so no returned line refers to it.
  return SplitLines(TextView(DecodeText(bytes)));
}

}  // namespace tarnwick::reference
