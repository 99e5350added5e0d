#include "driver/line_test.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

#include "common/errors.h"
#include "common/fold_case.h"
#include "driver/required_text.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace tarnwick {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

Text RunPattern(const RunState& state) {
  return state.CaseInsensitive ? FoldCase(state.Pattern) : state.Pattern;
}

// The first `unit` in [from, limit) of `text`, or `limit`.
std::size_t FindUnit(std::string_view text, char unit, std::size_t from, std::size_t limit) {
  if (from >= limit) return limit;
  const void* found = std::memchr(text.data() + from, unit, limit - from);
  return found == nullptr ? limit : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
}

std::size_t FindUnit(TextView text, char unit, std::size_t from, std::size_t limit) {
  if (from >= limit) return limit;
  const char16_t* found = std::char_traits<char16_t>::find(text.data() + from, limit - from, char16_t(unit));
  return found == nullptr ? limit : static_cast<std::size_t>(found - text.data());
}

// Line ends within a block of lines: CR, LF, or CR LF, and LF CR is two.
template <typename Char>
class LineEnds {
 public:
  using View = std::basic_string_view<Char>;

  explicit LineEnds(View text) : text_(text) {}

  // The first CR or LF at or after `from`, or the end of the text. Calls
  // must not go backwards.
  std::size_t Next(std::size_t from) {
    if (!crSearched_ || nextCr_ < from) {
      nextCr_ = FindUnit(text_, '\r', from, text_.size());
      crSearched_ = true;
    }
    return FindUnit(text_, '\n', from, nextCr_);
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
    if (part.find(Char('\r')) == kNone) {
      count = static_cast<std::size_t>(std::count(part.begin(), part.end(), Char('\n')));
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

bool IsWellFormed(std::string_view bytes) {
  return platform::utf8::WellFormedPrefix(bytes) == bytes.size();
}

// Whether every surrogate of `text` stands in a pair.
bool IsWellFormedUtf16(TextView text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    if (unit > 0xDBFF || i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
    ++i;
  }
  return true;
}

}  // namespace

LineTest::LineTest(RunState& state, StdoutWriter& writer, SearchPath path)
    : state_(state), writer_(writer), pattern_(RunPattern(state)), path_(path), matcher_(pattern_) {
  if (path_ == SearchPath::Fast) {
    const RequiredText required = RequiredInEveryMatch(pattern_, state_.CaseInsensitive);
    required_ = RequiredTextScanner::For(required, state_.CaseInsensitive);
    patternIsLiteral_ = required.patternIsLiteral;
  }
}

bool LineTest::SourceSettled(TextView sourceName) const {
  return path_ == SearchPath::Fast && state_.ListFileNames && state_.LastShownName == sourceName;
}

bool LineTest::Matches(TextView text, PatternMatcher::Utf16 validity) {
  TextView searched = text;
  if (state_.CaseInsensitive) {
    folded_.assign(text);
    FoldCaseInPlace(folded_);
    searched = folded_;
  }
  if (path_ == SearchPath::Straightforward) {
    // A matcher of its own for every line, every match counted.
    PatternMatcher lineMatcher(pattern_);
    return lineMatcher.CountMatches(searched) > 0;
  }
  return matcher_.HasMatch(searched, validity);
}

const Text& LineTest::Decoded(std::string_view line) {
  decoded_.clear();
  platform::AppendMultiByteAsWide(platform::SystemAnsiCodePage(), line, decoded_);
  return decoded_;
}

bool LineTest::TestLine(std::string_view line) {
  // Decoding gives well-formed UTF-16 whatever the bytes.
  return Matches(Decoded(line), PatternMatcher::Utf16::WellFormed);
}

bool LineTest::TestLine(TextView line) { return Matches(line, PatternMatcher::Utf16::Unchecked); }

template <typename Char>
bool LineTest::TestLineHoldingRequiredText(std::basic_string_view<Char> line) {
  // A literal pattern costs the engine one attempt per place in the line, so
  // below this length it cannot reach its match limit (10,000,000): the
  // literal found is the match. Longer lines go to the engine, which may
  // give up on them, and so do lines of UTF-16 text with an unpaired
  // surrogate, which the engine refuses to search.
  constexpr std::size_t kLongestDecidedByLiteral = 1'000'000;
  if (patternIsLiteral_ && line.size() <= kLongestDecidedByLiteral) {
    if constexpr (std::is_same_v<Char, char>) {
      return true;
    } else if (IsWellFormedUtf16(line)) {
      return true;
    }
  }
  return TestLine(line);
}

bool LineTest::ShowHeader(TextView sourceName) {
  // One header per run of qualifying lines from the same source: sources
  // without a qualifying line leave the last header name alone.
  if (state_.LastShownName != sourceName) {
    writer_.WriteLine({u"File: ", sourceName});
    state_.LastShownName = sourceName;
  }
  return !state_.ListFileNames;
}

void LineTest::CountLines(std::size_t lines) {
  constexpr auto kMost = std::numeric_limits<std::int32_t>::max();
  if (static_cast<std::size_t>(kMost - state_.MatchCount) < lines) {
    state_.MatchCount = kMost;
    Raise(ErrorKind::EIntOverflow, u"Integer overflow");
  }
  state_.MatchCount += static_cast<std::int32_t>(lines);
}

void LineTest::Report(TextView line, TextView sourceName) {
  if (!ShowHeader(sourceName)) return;
  if (state_.CountLines) {
    CountLines(1);
  } else {
    writer_.WriteLine({line});
  }
}

void LineTest::Report(std::string_view line, TextView sourceName) {
  if (!ShowHeader(sourceName)) return;
  if (state_.CountLines) {
    CountLines(1);
  } else if (writer_.OutputIsUtf8() && platform::SystemAnsiCodePage() == platform::kUtf8CodePage &&
             IsWellFormed(line)) {
    // Well-formed UTF-8 bytes are exactly what decoding and encoding them
    // again would give.
    writer_.WriteEncodedLine(line);
  } else {
    writer_.WriteLine({TextView(Decoded(line))});
  }
}

template <typename Char>
void LineTest::CheckOne(std::basic_string_view<Char> line, TextView sourceName) {
  if (SourceSettled(sourceName)) return;
  bool matched;
  if (required_ && !required_->OccursIn(line)) {
    // Still compiled, so that a bad pattern is reported at the first line
    // whatever that line holds.
    matcher_.Prepare();
    matched = false;
  } else {
    matched = TestLine(line);
  }
  if (matched != state_.Inverse) Report(line, sourceName);
}

void LineTest::CheckLine(TextView line, TextView sourceName) { CheckOne(line, sourceName); }

void LineTest::CheckEncodedLine(std::string_view line, TextView sourceName) {
  if (path_ == SearchPath::Straightforward) {
    const Text text = Decoded(line);
    CheckLine(text, sourceName);
    return;
  }
  CheckOne(line, sourceName);
}

void LineTest::CheckEncodedLines(std::string_view lines, TextView sourceName) {
  CheckBlock(lines, sourceName);
}

void LineTest::CheckLines(TextView lines, TextView sourceName) { CheckBlock(lines, sourceName); }

template <typename Char>
void LineTest::CheckBlock(std::basic_string_view<Char> lines, TextView sourceName) {
  if (lines.empty()) return;
  if (path_ == SearchPath::Fast && required_) {
    // The pattern is compiled before anything of the block is reported,
    // exactly as when its first line is tested.
    matcher_.Prepare();
    if (state_.Inverse) {
      CheckBlockInverseByRequiredText(lines, sourceName);
    } else {
      CheckBlockByRequiredText(lines, sourceName);
    }
    return;
  }
  LineEnds<Char> ends(lines);
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = ends.Next(at);
    if constexpr (std::is_same_v<Char, char>) {
      CheckEncodedLine(lines.substr(at, end - at), sourceName);
    } else {
      CheckLine(lines.substr(at, end - at), sourceName);
    }
    if (SourceSettled(sourceName)) return;
    at = ends.After(end);
  }
}

// Only lines that hold the required text can qualify: the others are passed over.
template <typename Char>
void LineTest::CheckBlockByRequiredText(std::basic_string_view<Char> lines, TextView sourceName) {
  LineEnds<Char> ends(lines);
  required_->NewText();
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t found = required_->FindIn(lines, at);
    if (found == kNone) return;
    const std::size_t start = ends.LineStart(found, at);
    const std::size_t end = ends.Next(found);
    const std::basic_string_view<Char> line = lines.substr(start, end - start);
    if (TestLineHoldingRequiredText(line)) {
      Report(line, sourceName);
      if (SourceSettled(sourceName)) return;
    }
    at = ends.After(end);
  }
}

// Under -v every line without the required text qualifies; only lines that hold
// one are tested.
template <typename Char>
void LineTest::CheckBlockInverseByRequiredText(std::basic_string_view<Char> lines,
                                               TextView sourceName) {
  LineEnds<Char> ends(lines);
  required_->NewText();
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t found = required_->FindIn(lines, at);
    const std::size_t start = found == kNone ? lines.size() : ends.LineStart(found, at);
    ReportEvery(lines.substr(at, start - at), ends.CountLines(at, start), sourceName);
    if (found == kNone || SourceSettled(sourceName)) return;
    const std::size_t end = ends.Next(found);
    const std::basic_string_view<Char> line = lines.substr(start, end - start);
    if (!TestLineHoldingRequiredText(line)) {
      Report(line, sourceName);
      if (SourceSettled(sourceName)) return;
    }
    at = ends.After(end);
  }
}

template <typename Char>
void LineTest::ReportEvery(std::basic_string_view<Char> lines, std::size_t count, TextView sourceName) {
  if (count == 0) return;
  if (!ShowHeader(sourceName)) return;
  if (state_.CountLines) {
    CountLines(count);
    return;
  }
  LineEnds<Char> ends(lines);
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t end = ends.Next(at);
    Report(lines.substr(at, end - at), sourceName);
    at = ends.After(end);
  }
}

}  // namespace tarnwick
