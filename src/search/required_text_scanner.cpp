#include "search/required_text_scanner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "common/fold_case.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TARNWICK_SSE2 1
#endif

namespace tarnwick {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// How common a byte is in text and source code: lower is rarer. Bytes that
// are not listed count as the rarest. A capital letter is rarer than its
// small letter, unless case is ignored and both are looked for.
int Commonness(char c, bool ignoreCase) {
  static constexpr std::string_view kByFrequency =
      " etaoinsrhldcu_mfp\tgwybv,.();*=/-kx\"#0>12<jq{}z:[]3&4%5-!|8697'+@\\?~^$`";
  const std::size_t rank = kByFrequency.find(FoldedUnit(c));
  const int commonness = rank == kNone ? 0 : static_cast<int>(kByFrequency.size() - rank);
  return !ignoreCase && c >= 'A' && c <= 'Z' ? commonness / 4 : commonness;
}

// The first `unit` in [at, at + count), or null.
const char* FindUnit(const char* at, char unit, std::size_t count) {
  return static_cast<const char*>(std::memchr(at, unit, count));
}

const char16_t* FindUnit(const char16_t* at, char unit, std::size_t count) {
  const auto wanted = static_cast<char16_t>(static_cast<unsigned char>(unit));
#ifdef TARNWICK_SSE2
  // Eight code units at a time, as memchr does for bytes.
  const __m128i needle = _mm_set1_epi16(static_cast<short>(wanted));
  for (; count >= 8; at += 8, count -= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, needle)));
    if (found != 0) return at + std::countr_zero(found) / 2;
  }
#endif
  return std::char_traits<char16_t>::find(at, count, wanted);
}

// The unit as a UTF-16 code unit, folded when case is ignored.
template <typename Char>
char16_t UnitAsCompared(Char unit, bool ignoreCase) {
  const auto value = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(unit));
  return ignoreCase ? FoldedUnit(value) : value;
}

}  // namespace

std::unique_ptr<RequiredTextScanner> RequiredTextScanner::For(const RequiredText& required, bool ignoreCase) {
  if (!required.literals.empty()) return std::make_unique<LiteralScanner>(required.literals, ignoreCase);
  if (required.classRunLength > 0) {
    return std::make_unique<ClassRunScanner>(required.classMembers, required.classRunLength);
  }
  return nullptr;
}

LiteralScanner::LiteralScanner(std::vector<std::string> literals, bool ignoreCase) : ignoreCase_(ignoreCase) {
  for (std::string& literal : literals) {
    std::size_t anchor = 0;
    for (std::size_t i = 1; i < literal.size(); ++i) {
      if (Commonness(literal[i], ignoreCase) < Commonness(literal[anchor], ignoreCase)) anchor = i;
    }
    // memchr runs fastest over a byte that seldom occurs; a literal made of
    // common bytes is better looked for by two of its bytes at once.
    constexpr int kCommon = 30;
    const bool anchorIsCommon = Commonness(literal[anchor], ignoreCase) >= kCommon;
    needles_.push_back({std::move(literal), anchor, anchorIsCommon, kNone, false});
  }
}

void LiteralScanner::NewText() {
  for (Needle& needle : needles_) needle.searched = false;
}

#ifdef TARNWICK_SSE2
// Looks at sixteen places at once for the literal's first and last bytes at
// the right distance, so that a common first byte alone costs nothing; the
// bytes between are compared only where both agree. Under `ignoreCase` a
// letter is compared with its 0x20 bit set, which lets a few non-letters
// through to the full comparison.
std::size_t FindByFirstAndLast(std::string_view text, std::size_t from, const std::string& literal,
                               bool ignoreCase, std::size_t& searchedTo) {
  const std::size_t length = literal.size();
  auto caseBit = [&](char c) -> char { return ignoreCase && c >= 'a' && c <= 'z' ? 0x20 : 0; };
  const __m128i first = _mm_set1_epi8(literal.front());
  const __m128i last = _mm_set1_epi8(literal.back());
  const __m128i firstBit = _mm_set1_epi8(caseBit(literal.front()));
  const __m128i lastBit = _mm_set1_epi8(caseBit(literal.back()));
  const char* data = text.data();
  std::size_t at = from;
  for (; at + length - 1 + 16 <= text.size(); at += 16) {
    const __m128i starts = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)), firstBit);
    const __m128i ends =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + length - 1)), lastBit);
    auto candidates = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
    while (candidates != 0) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(candidates));
      std::size_t i = 1;
      while (i + 1 < length &&
             UnitAsCompared(data[place + i], ignoreCase) == static_cast<unsigned char>(literal[i]))
        ++i;
      if (i + 1 >= length &&
          UnitAsCompared(data[place], ignoreCase) == static_cast<unsigned char>(literal.front()) &&
          UnitAsCompared(data[place + length - 1], ignoreCase) == static_cast<unsigned char>(literal.back())) {
        return place;
      }
      candidates &= candidates - 1;
    }
  }
  searchedTo = at;
  return kNone;
}
#endif

template <typename Char>
std::size_t LiteralScanner::FindNeedle(std::basic_string_view<Char> text, std::size_t from,
                                       const Needle& needle) const {
  const std::string& literal = needle.literal;
  if (text.size() < literal.size() || from > text.size() - literal.size()) return kNone;
#ifdef TARNWICK_SSE2
  if constexpr (std::is_same_v<Char, char>) {
    if (literal.size() >= 2 && needle.anchorIsCommon) {
      std::size_t searchedTo = from;
      const std::size_t found = FindByFirstAndLast(text, from, literal, ignoreCase_, searchedTo);
      if (found != kNone) return found;
      // The last few places, fewer than sixteen, go the plain way below.
      from = searchedTo;
      if (from > text.size() - literal.size()) return kNone;
    }
  }
#endif
  const char lower = literal[needle.anchor];
  const char upper = ignoreCase_ ? CapitalOf(lower) : lower;
  // The anchor may stand from here to the last place where a whole literal fits.
  const Char* begin = text.data();
  const Char* at = begin + from + needle.anchor;
  const Char* last = begin + (text.size() - literal.size()) + needle.anchor;
  while (at <= last) {
    const std::size_t span = static_cast<std::size_t>(last - at) + 1;
    const Char* found = FindUnit(at, lower, span);
    if (upper != lower) {
      const Char* other = FindUnit(at, upper, found != nullptr ? static_cast<std::size_t>(found - at) : span);
      if (other != nullptr) found = other;
    }
    if (found == nullptr) return kNone;
    const Char* start = found - needle.anchor;
    std::size_t i = 0;
    while (i < literal.size() && UnitAsCompared(start[i], ignoreCase_) == static_cast<unsigned char>(literal[i]))
      ++i;
    if (i == literal.size()) return static_cast<std::size_t>(start - begin);
    at = found + 1;
  }
  return kNone;
}

template <typename Char>
std::size_t LiteralScanner::FindFirst(std::basic_string_view<Char> text, std::size_t from) {
  std::size_t first = kNone;
  for (Needle& needle : needles_) {
    // `from` only grows within a text, so a position found earlier at or
    // after it is still the first, and a search that found nothing need not
    // be repeated.
    if (!needle.searched || (needle.next != kNone && needle.next < from)) {
      needle.next = FindNeedle(text, from, needle);
      needle.searched = true;
    }
    first = std::min(first, needle.next);
  }
  return first;
}

std::size_t LiteralScanner::FindIn(std::string_view text, std::size_t from) { return FindFirst(text, from); }

std::size_t LiteralScanner::FindIn(TextView text, std::size_t from) { return FindFirst(text, from); }

bool LiteralScanner::OccursIn(std::string_view line) const {
  return std::any_of(needles_.begin(), needles_.end(),
                     [&](const Needle& needle) { return FindNeedle(line, 0, needle) != kNone; });
}

bool LiteralScanner::OccursIn(TextView line) const {
  return std::any_of(needles_.begin(), needles_.end(),
                     [&](const Needle& needle) { return FindNeedle(line, 0, needle) != kNone; });
}

std::size_t LiteralScanner::Reach() const {
  std::size_t longest = 0;
  for (const Needle& needle : needles_) longest = std::max(longest, needle.literal.size());
  return longest;
}

ClassRunScanner::ClassRunScanner(const std::bitset<128>& members, std::size_t length) : length_(length) {
  for (std::size_t c = 0; c < members.size(); ++c) members_[c] = members.test(c);
}

template <typename Char>
std::size_t ClassRunScanner::FindRun(std::basic_string_view<Char> text, std::size_t from) const {
  auto member = [&](std::size_t at) {
    const auto unit = static_cast<std::make_unsigned_t<Char>>(text[at]);
    return unit < 256 && members_[unit];
  };
  // Every run of length_ members holds one of the places from + length_ - 1
  // + k * length_, so only those are looked at until one is a member; the
  // run around it is then measured.
  std::size_t probe = from + length_ - 1;
  while (probe < text.size()) {
    if (!member(probe)) {
      probe += length_;
      continue;
    }
    std::size_t start = probe;
    while (start > from && member(start - 1)) --start;
    std::size_t end = probe + 1;
    while (end < text.size() && end - start < length_ && member(end)) ++end;
    if (end - start >= length_) return start;
    // Too short, and ended by a non-member at `end`: a long enough run
    // starts after it and so holds end + length_.
    probe = end + length_;
  }
  return kNone;
}

std::size_t ClassRunScanner::FindIn(std::string_view text, std::size_t from) { return FindRun(text, from); }

std::size_t ClassRunScanner::FindIn(TextView text, std::size_t from) { return FindRun(text, from); }

bool ClassRunScanner::OccursIn(std::string_view line) const { return FindRun(line, 0) != kNone; }

bool ClassRunScanner::OccursIn(TextView line) const { return FindRun(line, 0) != kNone; }

}  // namespace tarnwick
