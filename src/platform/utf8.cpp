#include "platform/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::platform::utf8 {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Reads one well-formed sequence at `bytes[i]`. Returns its length and sets
// `codePoint`, or returns 0 and sets `badLength` to the length of the maximal
// ill-formed subsequence there (at least 1), as the Unicode Standard defines
// it for U+FFFD substitution.
std::size_t ReadSequence(const unsigned char* bytes, std::size_t size, std::size_t i, char32_t& codePoint,
                         std::size_t& badLength) {
  const unsigned char lead = bytes[i];
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    badLength = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    const std::size_t at = i + k;
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (at >= size || bytes[at] < lo || bytes[at] > hi) {
      badLength = k;
      return 0;
    }
    codePoint = (codePoint << 6) | (bytes[at] & 0x3F);
  }
  return length;
}

void AppendCodePoint(char32_t codePoint, Text& text) {
  if (codePoint < 0x10000) {
    text.push_back(static_cast<char16_t>(codePoint));
  } else {
    codePoint -= 0x10000;
    text.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
  }
}

// Widens ASCII bytes in place at the end of `text`: appending the bytes as an
// iterator range would build them into a temporary string first, which for a
// long line costs an allocation of its whole size and a second copy.
void AppendAscii(const unsigned char* bytes, std::size_t size, Text& text) {
  const std::size_t old = text.size();
  text.resize(old + size);
  char16_t* out = text.data() + old;
  for (std::size_t k = 0; k < size; ++k) out[k] = bytes[k];
}

// Length of the run of ASCII bytes at the start of [bytes, bytes + size),
// sixty-four (with the processor's 16-byte registers), thirty-two and then
// eight at a time where it can: the check of a file with the UTF-8 mark
// reads every byte of it, most of them ASCII.
std::size_t AsciiRun(const unsigned char* bytes, std::size_t size) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
#if defined(__SSE2__)
  while (i + 64 <= size) {
    const auto* at = reinterpret_cast<const __m128i*>(bytes + i);
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(at), _mm_loadu_si128(at + 1)),
                                     _mm_or_si128(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
#endif
  while (i + 32 <= size) {
    std::uint64_t words[4];
    std::memcpy(words, bytes + i, 32);
    if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
    i += 32;
  }
  while (i + 8 <= size) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (word & kHighBits) break;
    i += 8;
  }
  while (i < size && bytes[i] < 0x80) ++i;
  return i;
}

// The state machine of PartsCheck: the strict rule of ReadSequence, one
// byte at a time. Each state is the number of bits by which a byte's row is
// shifted: its next state is then in the low six bits, and a shift takes
// only those (a "shift-based" machine: one shift a byte, no branch).
namespace checker {

enum State : unsigned {
  kBetween,   // between sequences
  kRejected,  // an ill-formed sequence was met
  kOneMore,   // continuation bytes still to come: one, two, three
  kTwoMore,
  kThreeMore,
  kAfterE0,  // E0: the next is A0..BF (no overlong form)
  kAfterED,  // ED: the next is 80..9F (no surrogate)
  kAfterF0,  // F0: the next is 90..BF (no overlong form)
  kAfterF4,  // F4: the next is 80..8F (nothing above U+10FFFF)
  kStates,
};

constexpr unsigned kShiftOf[kStates] = {0, 6, 12, 18, 24, 30, 36, 42, 48};

constexpr State Next(State state, unsigned byte) {
  if (state == kBetween) {
    if (byte < 0x80) return kBetween;
    if (byte < 0xC2) return kRejected;
    if (byte < 0xE0) return kOneMore;
    if (byte == 0xE0) return kAfterE0;
    if (byte == 0xED) return kAfterED;
    if (byte < 0xF0) return kTwoMore;
    if (byte == 0xF0) return kAfterF0;
    if (byte == 0xF4) return kAfterF4;
    if (byte < 0xF4) return kThreeMore;
    return kRejected;
  }
  if (byte < 0x80 || byte > 0xBF) return kRejected;
  switch (state) {
    case kOneMore: return kBetween;
    case kTwoMore: return kOneMore;
    case kThreeMore: return kTwoMore;
    case kAfterE0: return byte >= 0xA0 ? kOneMore : kRejected;
    case kAfterED: return byte <= 0x9F ? kOneMore : kRejected;
    case kAfterF0: return byte >= 0x90 ? kTwoMore : kRejected;
    case kAfterF4: return byte <= 0x8F ? kTwoMore : kRejected;
    default: return kRejected;
  }
}

struct Rows {
  std::uint64_t row[256] = {};
  constexpr std::uint64_t operator[](unsigned char byte) const { return row[byte]; }
};

constexpr Rows MakeRows() {
  Rows rows;
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned state = 0; state < kStates; ++state) {
      rows.row[byte] |= std::uint64_t{kShiftOf[Next(static_cast<State>(state), byte)]} << kShiftOf[state];
    }
  }
  return rows;
}

constexpr Rows kRows = MakeRows();

}  // namespace checker

}  // namespace

bool Decode(std::string_view input, IllFormed rule, Text& text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t size = input.size();
  text.reserve(text.size() + size);
  std::size_t i = 0;
  while (i < size) {
    const std::size_t ascii = AsciiRun(bytes + i, size - i);
    AppendAscii(bytes + i, ascii, text);
    i += ascii;
    if (i == size) break;
    char32_t codePoint = 0;
    std::size_t badLength = 0;
    const std::size_t length = ReadSequence(bytes, size, i, codePoint, badLength);
    if (length > 0) {
      AppendCodePoint(codePoint, text);
      i += length;
      continue;
    }
    switch (rule) {
      case IllFormed::Strict: return false;
      case IllFormed::Replace: text.push_back(kReplacement); break;
      case IllFormed::Lossless:
        for (std::size_t k = 0; k < badLength; ++k) {
          text.push_back(static_cast<char16_t>(0xDC00 + bytes[i + k]));
        }
        break;
    }
    i += badLength;
  }
  return true;
}

void Encode(TextView text, std::string& bytes) {
  bytes.reserve(bytes.size() + text.size());
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char32_t unit = text[i];
    if (unit < 0x80) {
      bytes.push_back(static_cast<char>(unit));
      continue;
    }
    char32_t codePoint = unit;
    if (IsSurrogatePairAt(text, i)) {
      codePoint = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      bytes.push_back(static_cast<char>(unit - 0xDC00));  // a byte kept by Lossless
      continue;
    } else if (IsSurrogate(unit)) {
      codePoint = kReplacement;
    }
    if (codePoint < 0x800) {
      bytes.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
      bytes.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
      bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
      bytes.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
      bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
      bytes.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
  }
}

std::size_t WellFormedPrefix(std::string_view input) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t size = input.size();
  std::size_t i = 0;
  while (i < size) {
    i += AsciiRun(bytes + i, size - i);
    if (i == size) break;
    char32_t codePoint = 0;
    std::size_t badLength = 0;
    const std::size_t length = ReadSequence(bytes, size, i, codePoint, badLength);
    if (length == 0) break;
    i += length;
  }
  return i;
}

bool IsUnfinishedSequence(std::string_view input) {
  if (input.empty() || input.size() > 3) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  char32_t codePoint = 0;
  std::size_t badLength = 0;
  // Cut short by the end exactly when every byte there was acceptable; a
  // byte that cannot lead a sequence is ill-formed alone.
  return bytes[0] >= 0xC2 && bytes[0] <= 0xF4 &&
         ReadSequence(bytes, input.size(), 0, codePoint, badLength) == 0 && badLength == input.size();
}

std::size_t PrefixAtRest(std::string_view input, std::size_t from) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const auto atRestAfter = [bytes](std::size_t end) {
    for (std::size_t back = 1; back <= 3 && back <= end; ++back) {
      // Counted from the byte's high bits alone, so that bytes that no
      // well-formed sequence starts with still count as far as they might.
      const unsigned char lead = bytes[end - back];
      const std::size_t announced = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
      if (announced >= back) return false;
    }
    return true;
  };
  for (std::size_t end = input.size(); end > from; --end) {
    if (atRestAfter(end)) return end;
  }
  return 0;
}

bool PartsCheck::Add(std::string_view input) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
  const std::size_t size = input.size();
  std::uint64_t state = state_;
  std::size_t i = 0;
  while (i < size) {
    if (state == checker::kShiftOf[checker::kBetween]) {
      i += AsciiRun(bytes + i, size - i);
      if (i == size) break;
    }
    // A stretch of bytes through the machine, the rejection looked at once
    // at its end: nothing leaves it.
    const std::size_t end = size - i < 64 ? size : i + 64;
    for (; i < end; ++i) state = checker::kRows[bytes[i]] >> (state & 63);
    state &= 63;
    if (state == checker::kShiftOf[checker::kRejected]) break;
  }
  state_ = state;
  return state != checker::kShiftOf[checker::kRejected];
}

Text DecodeName(std::string_view bytes) {
  Text text;
  Decode(bytes, IllFormed::Lossless, text);
  return text;
}

}  // namespace tarnwick::platform::utf8
