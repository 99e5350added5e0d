// A file's bytes through decoding and line splitting.
//
// UTF-8 decoding is checked against a reference decoder written from the
// Unicode Standard's definition of a maximal subpart (the longest prefix of
// a well-formed sequence): a prefix is well-formed when some scalar value of
// the sequence's length begins with it. Each rule (U+FFFD per maximal
// subpart, strict failure, lossless bytes) is compared with that reference,
// and lossless text must encode back to the very same bytes. DecodeText is
// checked by its byte-order-mark dispatch, and the line splitter by what its lines
// must add up to.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/errors.h"
#include "common/line_ends.h"
#include "platform/utf8.h"
#include "reference/whole_file.h"
#include "reference/split_lines.h"

namespace {

using tarnwick::Text;
using tarnwick::TextView;
namespace utf8 = tarnwick::platform::utf8;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "file_text_fuzzer: %s\n", what);
  std::abort();
}

// The sequence length that a lead byte announces by its leading one bits; 0
// for a continuation byte or a byte that no sequence starts with.
std::size_t AnnouncedLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Whether `prefix` (its lead byte announcing `length`) begins the encoding of
// some scalar value of that length: the values it can still become form a
// range, which must meet the values that are encoded with `length` bytes.
bool IsWellFormedPrefix(std::string_view prefix, std::size_t length) {
  std::uint32_t low = static_cast<unsigned char>(prefix[0]) & (0x7F >> length);
  for (std::size_t k = 1; k < prefix.size(); ++k) {
    const auto byte = static_cast<unsigned char>(prefix[k]);
    if ((byte & 0xC0) != 0x80) return false;
    low = (low << 6) | (byte & 0x3F);
  }
  const std::size_t missing = length - prefix.size();
  low <<= 6 * missing;
  const std::uint32_t high = low | ((1u << (6 * missing)) - 1);
  auto meets = [&](std::uint32_t from, std::uint32_t to) { return low <= to && high >= from; };
  switch (length) {
    case 2: return meets(0x80, 0x7FF);
    case 3: return meets(0x800, 0xD7FF) || meets(0xE000, 0xFFFF);
    case 4: return meets(0x10000, 0x10FFFF);
  }
  return false;
}

struct Reference {
  Text replaced;  // each maximal subpart as U+FFFD
  Text lossless;  // each byte of a maximal subpart as U+DC00 + byte
  bool wellFormed = true;
};

Reference DecodeByReference(std::string_view bytes) {
  Reference out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t length = AnnouncedLength(static_cast<unsigned char>(bytes[i]));
    if (length == 1) {
      out.replaced.push_back(static_cast<unsigned char>(bytes[i]));
      out.lossless.push_back(static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    std::size_t subpart = 0;
    if (length > 1) {
      for (std::size_t k = 1; k <= length && i + k <= bytes.size(); ++k) {
        if (IsWellFormedPrefix(bytes.substr(i, k), length)) subpart = k;
      }
    }
    if (length > 1 && subpart == length) {
      std::uint32_t value = static_cast<unsigned char>(bytes[i]) & (0x7F >> length);
      for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (bytes[i + k] & 0x3F);
      Text unit;
      if (value >= 0x10000) {
        unit.push_back(static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10)));
        unit.push_back(static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF)));
      } else {
        unit.push_back(static_cast<char16_t>(value));
      }
      out.replaced += unit;
      out.lossless += unit;
      i += length;
      continue;
    }
    if (subpart == 0) subpart = 1;
    out.wellFormed = false;
    out.replaced.push_back(0xFFFD);
    for (std::size_t k = 0; k < subpart; ++k) {
      out.lossless.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i + k])));
    }
    i += subpart;
  }
  return out;
}

void CheckUtf8(std::string_view bytes) {
  const Reference reference = DecodeByReference(bytes);
  Text text;
  Check(utf8::Decode(bytes, utf8::IllFormed::Replace, text), "replacing decode failed");
  Check(text == reference.replaced, "replacing decode differs from the reference");
  text.clear();
  Check(utf8::Decode(bytes, utf8::IllFormed::Strict, text) == reference.wellFormed,
        "strict decode disagrees with the reference on well-formedness");
  if (reference.wellFormed) Check(text == reference.replaced, "strict decode differs");
  text.clear();
  Check(utf8::Decode(bytes, utf8::IllFormed::Lossless, text), "lossless decode failed");
  Check(text == reference.lossless, "lossless decode differs from the reference");
  std::string back;
  utf8::Encode(text, back);
  Check(back == bytes, "lossless text does not encode back to its bytes");
  Check(utf8::WellFormedPrefix(bytes) <= bytes.size(), "well-formed prefix past the end");
  const std::string_view prefix = bytes.substr(0, utf8::WellFormedPrefix(bytes));
  Check(DecodeByReference(prefix).wellFormed, "well-formed prefix is not well-formed");
}

// What DecodeText must give, from the byte-order mark and the reference.
// False when it must fail with an encoding error.
bool ExpectedText(std::string_view bytes, Text& text) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    const Reference reference = DecodeByReference(bytes.substr(3));
    text = reference.replaced;
    return reference.wellFormed;
  }
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  if (little || bytes.substr(0, 2) == "\xFE\xFF") {
    const std::string_view rest = bytes.substr(2);
    if (rest.size() == 1) return false;
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
      const auto first = static_cast<unsigned char>(rest[i]);
      const auto second = static_cast<unsigned char>(rest[i + 1]);
      text.push_back(static_cast<char16_t>(little ? first | (second << 8) : (first << 8) | second));
    }
    return true;
  }
  text = DecodeByReference(bytes).replaced;
  return true;
}

void CheckLines(TextView text) {
  const std::vector<Text> lines = tarnwick::SplitLines(text);
  // The lines hold every character but the line ends, in order...
  Text joined;
  for (const Text& line : lines) {
    Check(line.find_first_of(u"\r\n") == Text::npos, "a line holds a line end");
    joined += line;
  }
  Text withoutEnds;
  for (const char16_t unit : text) {
    if (unit != u'\r' && unit != u'\n') withoutEnds.push_back(unit);
  }
  Check(joined == withoutEnds, "the lines do not add up to the text");
  // ...and there is one line per line end (CR LF counting once), plus one for
  // a last line that has none.
  std::size_t ends = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) {
      ++ends;
    }
  }
  const bool openLast = !text.empty() && text.back() != u'\r' && text.back() != u'\n';
  Check(lines.size() == ends + (openLast ? 1 : 0), "wrong number of lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckUtf8(bytes);

  Text expected;
  const bool decodable = ExpectedText(bytes, expected);
  Text text;
  try {
    text = tarnwick::reference::DecodeText(bytes);
  } catch (const tarnwick::Error& error) {
    Check(error.Kind() == tarnwick::ErrorKind::EEncodingError, "decoding raised another error");
    Check(!decodable, "decoding failed on decodable bytes");
    return 0;
  }
  Check(decodable, "decoding accepted undecodable bytes");
  Check(text == expected, "decoded text differs from the expected");
  CheckLines(text);
  return 0;
}
