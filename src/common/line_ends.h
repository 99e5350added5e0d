// The one line splitter: CR, LF and CR LF each end a line, LF CR is two line
// ends, and the last line of a text may lack its line end. Every path that
// steps through lines of a file or a block uses it, over bytes or over
// UTF-16 text alike, so that the rule exists once. (Standard input has rules
// of its own, kept by its reader.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnwick {

namespace line_ends_detail {

// The first `unit` in [from, limit) of `text`, or `limit`.
inline std::size_t FindUnit(std::string_view text, char unit, std::size_t from, std::size_t limit) {
  if (from >= limit) return limit;
  const void* found = std::memchr(text.data() + from, unit, limit - from);
  return found == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

inline std::size_t FindUnit(std::u16string_view text, char unit, std::size_t from, std::size_t limit) {
  if (from >= limit) return limit;
  const char16_t* found =
      std::char_traits<char16_t>::find(text.data() + from, limit - from, static_cast<char16_t>(unit));
  return found == nullptr ? limit : static_cast<std::size_t>(found - text.data());
}

// How many times `unit` occurs in `text`. Counted in sixteen byte-sized
// counters, emptied before they can overflow: the compiler turns the inner
// loop into byte comparisons sixteen at a time, where counting straight into
// a size_t widens every comparison to 64 bits first.
inline std::size_t CountUnit(std::string_view text, char unit) {
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kRounds = 255;
  std::size_t total = 0;
  std::size_t at = 0;
  while (text.size() - at >= kLanes) {
    unsigned char counts[kLanes] = {};
    const std::size_t rounds = std::min(kRounds, (text.size() - at) / kLanes);
    for (std::size_t round = 0; round < rounds; ++round, at += kLanes) {
      for (std::size_t lane = 0; lane < kLanes; ++lane) {
        counts[lane] = static_cast<unsigned char>(counts[lane] + (text[at + lane] == unit));
      }
    }
    for (const unsigned char count : counts) total += count;
  }
  for (; at < text.size(); ++at) total += text[at] == unit;
  return total;
}

inline std::size_t CountUnit(std::u16string_view text, char unit) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), static_cast<char16_t>(unit)));
}

// The last CR or LF before `limit` in `text`, or npos. Over bytes eight at a
// time: on a long line without a line end this is the whole cost of looking.
inline std::size_t FindLastLineEnd(std::string_view text, std::size_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto hasByte = [](std::uint64_t word, std::uint64_t byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  std::size_t at = limit;
  while (at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at - 8, 8);
    if (hasByte(word, '\n') | hasByte(word, '\r')) break;
    at -= 8;
  }
  for (; at > 0; --at) {
    if (text[at - 1] == '\n' || text[at - 1] == '\r') return at - 1;
  }
  return std::string_view::npos;
}

inline std::size_t FindLastLineEnd(std::u16string_view text, std::size_t limit) {
  for (std::size_t at = limit; at > 0; --at) {
    if (text[at - 1] == u'\n' || text[at - 1] == u'\r') return at - 1;
  }
  return std::u16string_view::npos;
}

}  // namespace line_ends_detail

// Line ends within a text of whole lines (bytes or UTF-16 code units).
template <typename Char>
class LineEnds {
 public:
  using View = std::basic_string_view<Char>;

  explicit LineEnds(View text) : text_(text) {}

  // The first CR or LF at or after `from`, or the end of the text. Calls
  // must not go backwards.
  std::size_t Next(std::size_t from) {
    if (!crSearched_ || nextCr_ < from) {
      nextCr_ = line_ends_detail::FindUnit(text_, '\r', from, text_.size());
      crSearched_ = true;
    }
    return line_ends_detail::FindUnit(text_, '\n', from, nextCr_);
  }

  // Where the line after the line end at `at` starts.
  std::size_t After(std::size_t at) const {
    if (at < text_.size() && text_[at] == Char('\r')) ++at;
    if (at < text_.size() && text_[at] == Char('\n')) ++at;
    return at;
  }

  // Where the line holding `at` starts, at `floor` or later.
  std::size_t LineStart(std::size_t at, std::size_t floor) const {
    if (at <= floor) return floor;
    // Only as far back as the line's start: lines are short next to blocks.
    std::size_t start = at;
    while (start > floor && text_[start - 1] != Char('\n') && text_[start - 1] != Char('\r')) --start;
    return start;
  }

  // The number of lines in [from, to), which starts a line and ends at a
  // line start or at the end of the text.
  std::size_t CountLines(std::size_t from, std::size_t to) {
    if (from >= to) return 0;
    const View part = text_.substr(from, to - from);
    std::size_t count = 0;
    if (part.find(Char('\r')) == View::npos) {
      count = line_ends_detail::CountUnit(part, '\n');
    } else {
      for (std::size_t at = from; at < to; at = After(Next(at))) {
        if (Next(at) >= to) break;
        ++count;
      }
    }
    const Char last = part.back();
    return last == Char('\n') || last == Char('\r') ? count : count + 1;
  }

 private:
  View text_;
  // The first CR at or after the last search, or the end; looked for only
  // when a line end is first wanted.
  std::size_t nextCr_ = 0;
  bool crSearched_ = false;
};

// Calls `visit(line)` for every line of `text`, without its line end, and
// stops early when `visit` returns false. A line end at the very end gives
// no further line; the empty text gives no lines.
template <typename Char, typename Visit>
bool ForEachLine(std::basic_string_view<Char> text, Visit&& visit) {
  LineEnds<Char> ends(text);
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = ends.Next(at);
    if (!visit(text.substr(at, end - at))) return false;
    at = ends.After(end);
  }
  return true;
}

// For text that is read in parts: the end of the last whole line in `text`,
// after its last CR or LF, except that a CR at the very end waits for the
// unit after it, which may be its LF. Line ends are looked for from `from`
// on only: none stands before it. 0 when no line is whole yet.
template <typename Char>
std::size_t WholeLinesEnd(std::basic_string_view<Char> text, std::size_t from) {
  constexpr auto kNone = std::basic_string_view<Char>::npos;
  const std::basic_string_view<Char> fresh = text.substr(from);
  const std::size_t end = line_ends_detail::FindLastLineEnd(fresh, fresh.size());
  if (end == kNone) return 0;
  if (fresh[end] == Char('\r') && end + 1 == fresh.size()) {
    const std::size_t before = line_ends_detail::FindLastLineEnd(fresh, end);
    return before == kNone ? 0 : from + before + 1;
  }
  return from + end + 1;
}

}  // namespace tarnwick
