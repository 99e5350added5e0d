#include "search/long_line.h"

#include <algorithm>

#include "common/byte_shortcuts.h"
#include "common/line_ends.h"

namespace tarnwick {

namespace {

constexpr std::uint64_t kLongestSearched = LineMatcher::kLongestSearched;

LongLineEnd Ended(ReportStep step) { return step == ReportStep::Stop ? LongLineEnd::Stop : LongLineEnd::Next; }

// Hands the memory of kept parts back: they may have been gigabytes.
template <typename Char>
void Release(std::basic_string<Char>& text) {
  std::basic_string<Char>().swap(text);
}

}  // namespace

template <typename Char>
LongLine<Char>::LongLine(UnitReader<Char>& reader, const SourceTraits& traits, LineMatcher& matcher,
                         LineFilter& filter, Reporter& reporter, bool inverse)
    : reader_(reader),
      traits_(traits),
      matcher_(matcher),
      filter_(filter),
      reporter_(reporter),
      inverse_(inverse),
      windowed_(matcher.SearchesInWindows()),
      windowPieces_(traits.codePage),
      pieces_(traits.codePage) {}

template <typename Char>
bool LongLine<Char>::NeedsTextOnceFound() const {
  return !(matcher_.PatternIsLiteral() && !reporter_.WritesLines());
}

template <typename Char>
LongLineEnd LongLine<Char>::Search() {
  // Nothing of the line can change the output.
  if (reporter_.Settled()) return LongLineEnd::Stop;
  if constexpr (sizeof(Char) == 1) {
    // Its required text cannot be looked for in bytes of a double-byte page.
    if (!AsciiBytesAreCharacters(traits_.codePage)) return LongLineEnd::Whole;
  }
  // Without required text to look for, the engine needs every line whole: a
  // line that can be read again is then held whole from its start. One that
  // cannot is still taken in parts, so that it is dropped once it is longer
  // than the engine takes.
  const bool canReadAgain = traits_.canReadAgain;
  if (canReadAgain && !matcher_.Screens() && !windowed_) return LongLineEnd::Whole;
  matcher_.RaisePatternError();
  streamsWindows_ = !canReadAgain && windowed_ && NeedsTextOnceFound() && !reporter_.WritesLines();
  keepsParts_ = !canReadAgain && NeedsTextOnceFound() && !streamsWindows_;
  requiredFound_ = !matcher_.Screens();
  if (streamsWindows_) BeginWindows();

  const std::uint64_t lineStart = reader_.Offset();
  std::uint64_t lineEnd = 0;
  std::uint64_t nextLine = 0;
  switch (ReadParts([this](View part) { return CheckPart(part); }, lineEnd, nextLine)) {
    case PartStep::Next: return Decide(lineStart, lineEnd, nextLine);
    case PartStep::Whole: reader_.RestartAt(lineStart); return LongLineEnd::Whole;
    case PartStep::Windows: reader_.RestartAt(lineStart); return SearchInWindows(lineStart);
  }
  return LongLineEnd::Next;
}

template <typename Char>
template <typename Check>
typename LongLine<Char>::PartStep LongLine<Char>::ReadParts(Check&& check, std::uint64_t& lineEnd,
                                                            std::uint64_t& nextLine) {
  bool more = true;
  for (;;) {
    const View units = reader_.Units();
    const std::size_t end = LineEnds<Char>(units).Next(0);
    const PartStep step = check(units.substr(0, end));
    if (step != PartStep::Next) return step;
    reader_.Consume(end);
    if (end < units.size() || !more) break;
    more = reader_.ReadMore();
  }
  lineEnd = reader_.Offset();
  // The line end: CR, LF or CR LF, the LF perhaps not read yet.
  if (!reader_.Units().empty() && reader_.Units()[0] == Char('\r')) {
    if (reader_.Units().size() == 1) reader_.ReadMore();
    reader_.Consume(1);
  }
  if (!reader_.Units().empty() && reader_.Units()[0] == Char('\n')) reader_.Consume(1);
  nextLine = reader_.Offset();
  return PartStep::Next;
}

template <typename Char>
LongLineEnd LongLine<Char>::SearchInWindows(std::uint64_t lineStart) {
  BeginWindows();
  std::uint64_t lineEnd = 0;
  std::uint64_t nextLine = 0;
  ReadParts(
      [this](View part) {
        FeedWindows(part);
        return PartStep::Next;
      },
      lineEnd, nextLine);
  return Conclude(WindowsAnswer(), lineStart, lineEnd, nextLine);
}

template <typename Char>
void LongLine<Char>::BeginWindows() {
  // Decoding gives well-formed UTF-16 whatever the bytes.
  matcher_.BeginWindows(sizeof(Char) == 1 ? PatternMatcher::Utf16::WellFormed : PatternMatcher::Utf16::Unchecked);
}

// A piece of bytes that decodes alone, to the engine until it has answered.
template <typename Char>
void LongLine<Char>::AddDecodedToWindows(std::string_view piece) {
  if (windowsAnswer_ != LineWindows::Outcome::NeedMore) return;
  decoded_.clear();
  platform::AppendMultiByteAsWide(traits_.codePage, piece, decoded_);
  windowsAnswer_ = matcher_.AddToWindows(decoded_);
}

// A piece of bytes that decodes alone, counted in UTF-16 units.
template <typename Char>
void LongLine<Char>::CountDecodedUnits(std::string_view piece) {
  decoded_.clear();
  platform::AppendMultiByteAsWide(traits_.codePage, piece, decoded_);
  utf16Units_ += decoded_.size();
}

// Bytes go to the engine decoded, in pieces that decode alone as within the
// whole line; once the answer is known, the rest of the line is only read
// past. UTF-16 goes as it is, and to the end, where an unpaired surrogate
// can still take a match back.
template <typename Char>
void LongLine<Char>::FeedWindows(View part) {
  if constexpr (sizeof(Char) == 1) {
    if (windowsAnswer_ != LineWindows::Outcome::NeedMore) return;
    windowPieces_.Add(part, [this](std::string_view piece) { AddDecodedToWindows(piece); });
  } else {
    if (windowsAnswer_ == LineWindows::Outcome::NeedMore) windowsAnswer_ = matcher_.AddToWindows(part);
  }
}

template <typename Char>
bool LongLine<Char>::WindowsAnswer() {
  if constexpr (sizeof(Char) == 1) {
    windowPieces_.Finish([this](std::string_view piece) { AddDecodedToWindows(piece); });
  }
  switch (windowsAnswer_) {
    case LineWindows::Outcome::Match: return true;
    case LineWindows::Outcome::NoMatch: return false;
    case LineWindows::Outcome::NeedMore: break;
  }
  return matcher_.EndWindows();
}

// Counted only where the line cannot be read again: a line that can is
// looked at again whole wherever its length matters.
template <typename Char>
void LongLine<Char>::Measure(View part) {
  if constexpr (sizeof(Char) == 1) {
    if (traits_.canReadAgain) return;
    if (traits_.codePage != platform::kUtf8CodePage) {
      utf16Units_ += part.size();  // a single-byte page: one unit per byte
      return;
    }
    pieces_.Add(part, [this](std::string_view piece) { CountDecodedUnits(piece); });
  } else {
    utf16Units_ += part.size();
    if (!wellFormed_) return;
    pieces_.Add(part, [this](TextView piece) { wellFormed_ = wellFormed_ && IsWellFormedUtf16(piece); });
  }
}

// The UTF-16 length of the line, its last piece counted.
template <typename Char>
std::uint64_t LongLine<Char>::CountFinalUnits() {
  if constexpr (sizeof(Char) == 1) {
    pieces_.Finish([this](std::string_view piece) { CountDecodedUnits(piece); });
  } else {
    pieces_.Finish([this](TextView piece) { wellFormed_ = wellFormed_ && IsWellFormedUtf16(piece); });
  }
  return utf16Units_;
}

template <typename Char>
void LongLine<Char>::FindRequired(View part) {
  const std::size_t reach = matcher_.RequiredReach() - 1;
  if (!edge_.empty()) {
    std::basic_string<Char> straddling = edge_;
    straddling.append(part.substr(0, reach));
    requiredFound_ = matcher_.RequiredOccursIn(View(straddling));
  }
  if (!requiredFound_) requiredFound_ = matcher_.RequiredOccursIn(part);
  if (part.size() >= reach) {
    edge_.assign(part.substr(part.size() - reach));
  } else {
    edge_.append(part);
    edge_.erase(0, edge_.size() - std::min(edge_.size(), reach));
  }
}

template <typename Char>
typename LongLine<Char>::PartStep LongLine<Char>::CheckPart(View part) {
  switch (stage_) {
    case Stage::Writing: reporter_.WriteLinePart(part); return PartStep::Next;
    case Stage::NoMatch: return PartStep::Next;
    case Stage::Open: break;
  }
  length_ += part.size();
  if (streamsWindows_) {
    FeedWindows(part);
  } else {
    Measure(part);
    // Beyond the engine's reach only where the engine would take it whole.
    if (!traits_.canReadAgain && (keepsParts_ || !windowed_) && utf16Units_ > kLongestSearched) {
      return PassBeyondTheEngine(part);
    }
  }
  if (!requiredFound_) FindRequired(part);
  if (keepsParts_) kept_.append(part);
  // Found, the text decides only for a literal pattern whose matching lines
  // are not written; otherwise the engine or the writer needs the line.
  if (traits_.canReadAgain && requiredFound_ && NeedsTextOnceFound()) {
    return windowed_ ? PartStep::Windows : PartStep::Whole;
  }
  return PartStep::Next;
}

// A line that cannot be read again, now longer than the engine takes: it has
// no match whatever follows, so what is kept of it is dropped. Under -v it
// qualifies; where it is written, what is kept goes out now and the rest as
// it comes.
template <typename Char>
typename LongLine<Char>::PartStep LongLine<Char>::PassBeyondTheEngine(View part) {
  if (inverse_ && reporter_.WritesLines()) {
    reporter_.BeginLine(traits_.codePage);
    reporter_.WriteLinePart(View(kept_));
    reporter_.WriteLinePart(part);
    stage_ = Stage::Writing;
  } else {
    stage_ = Stage::NoMatch;
  }
  Release(kept_);
  return PartStep::Next;
}

template <typename Char>
LongLineEnd LongLine<Char>::Decide(std::uint64_t lineStart, std::uint64_t lineEnd, std::uint64_t nextLine) {
  switch (stage_) {
    case Stage::Writing: return Ended(reporter_.EndLine());
    case Stage::NoMatch: return Conclude(false, lineStart, lineEnd, nextLine);
    case Stage::Open: break;
  }
  if (keepsParts_) {
    std::basic_string<Char> line;
    line.swap(kept_);
    const bool matched = requiredFound_ && filter_.CandidateMatches(View(line), traits_.codePage);
    if (matched == inverse_) return LongLineEnd::Next;
    return Ended(filter_.Report(View(line), traits_.codePage));
  }
  bool matched = false;
  if (streamsWindows_) {
    matched = WindowsAnswer() && requiredFound_;
  } else if (requiredFound_) {
    // A literal pattern found. Searched in windows, a line of any length
    // has its match; whole, the engine takes no line longer than it reaches.
    const bool reached = windowed_;
    if constexpr (sizeof(Char) == 2) {
      // The engine refuses text with an unpaired surrogate: no match.
      matched = (CountFinalUnits() <= kLongestSearched || reached) && wellFormed_;
    } else if (traits_.canReadAgain) {
      // Its length in UTF-16 units is not known; bytes are never fewer.
      if (length_ > kLongestSearched && !reached) {
        reader_.RestartAt(lineStart);
        return LongLineEnd::Whole;
      }
      matched = true;
    } else {
      matched = reached || CountFinalUnits() <= kLongestSearched;
    }
  }
  return Conclude(matched, lineStart, lineEnd, nextLine);
}

// A line decided without its text: counted, or read again to be written.
template <typename Char>
LongLineEnd LongLine<Char>::Conclude(bool matched, std::uint64_t lineStart, std::uint64_t lineEnd,
                                     std::uint64_t nextLine) {
  if (matched == inverse_) return LongLineEnd::Next;
  if (!reporter_.WritesLines()) return Ended(reporter_.ReportCount(1));
  reporter_.BeginLine(traits_.codePage);
  reader_.RestartAt(lineStart);
  for (std::uint64_t left = lineEnd - lineStart; left > 0;) {
    const View units = reader_.Units();
    if (units.empty()) {
      // The file became shorter since it was read.
      if (!reader_.ReadMore()) RaiseInOutError(platform::error_code::kIoDevice);
      continue;
    }
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(units.size(), left));
    reporter_.WriteLinePart(units.substr(0, taken));
    reader_.Consume(taken);
    left -= taken;
  }
  reader_.RestartAt(nextLine);
  return Ended(reporter_.EndLine());
}

template class LongLine<char>;
template class LongLine<char16_t>;

}  // namespace tarnwick
