#include "search/long_line.h"

#include <algorithm>

#include "common/errors.h"
#include "common/line_ends.h"

namespace tarnwick {

namespace {

LongLineEnd Ended(ReportStep step) {
  return step == ReportStep::Stop ? LongLineEnd::Stop : LongLineEnd::Next;
}

}  // namespace

template <typename Char>
LongLinePlan ChooseLongLinePlan(const SourceTraits& traits, const LineMatcher& matcher, bool writesLines) {
  // Required text cannot be looked for in bytes of a double-byte page.
  if (!UnitText<Char>(traits).AsciiUnitsAreCharacters()) return LongLinePlan::HoldWhole;
  if (matcher.PatternIsLiteral() && !writesLines) return LongLinePlan::CountLiteral;
  if (traits.canReadAgain) {
    if (matcher.SearchesInWindows()) return LongLinePlan::FindThenWindows;
    // Without required text to look for first, the engine needs every line
    // whole from the start.
    return matcher.Screens() ? LongLinePlan::FindThenHoldWhole : LongLinePlan::HoldWhole;
  }
  if (matcher.SearchesInWindows() && !writesLines) return LongLinePlan::WindowsAsItComes;
  return LongLinePlan::KeepParts;
}

template <typename Char>
LongLine<Char>::LongLine(UnitReader<Char>& reader, const SourceTraits& traits, LineMatcher& matcher,
                         LineFilter& filter, Reporter& reporter, bool inverse, const LineRangeBounds& ranges)
    : reader_(reader),
      traits_(traits),
      matcher_(matcher),
      filter_(filter),
      reporter_(reporter),
      inverse_(inverse),
      text_(traits),
      ranges_(ranges),
      windowRuns_(text_) {}

template <typename Char>
LongLineEnd LongLine<Char>::Search() {
  // Nothing of the line can change the output.
  if (reporter_.Settled()) return LongLineEnd::Stop;
  const LongLinePlan plan = ChooseLongLinePlan<Char>(traits_, matcher_, reporter_.WritesLines());
  if (plan == LongLinePlan::HoldWhole) return LongLineEnd::HoldWholeFromStart;
  matcher_.RaisePatternError();
  requiredFound_ = !matcher_.Screens();
  switch (plan) {
    case LongLinePlan::CountLiteral: return CountLiteral();
    case LongLinePlan::FindThenWindows: return FindThenWindows();
    case LongLinePlan::FindThenHoldWhole: return FindThenHoldWhole();
    case LongLinePlan::WindowsAsItComes: return WindowsAsItComes();
    case LongLinePlan::KeepParts: return KeepParts();
    case LongLinePlan::HoldWhole: break;
  }
  return LongLineEnd::HoldWholeFromStart;
}

// Found, the literal is the match wherever the engine takes the line: in
// windows a line of any length, whole no line longer than its reach, and of
// UTF-16 only a well-formed one.
template <typename Char>
LongLineEnd LongLine<Char>::CountLiteral() {
  const bool windowed = matcher_.SearchesInWindows();
  const bool measures = UnitText<Char>::kMayBeIllFormed || !windowed;
  UnitText<Char> measured = text_;
  PartDecoder<Char> runs(text_);
  const auto count = [&measured](View run) { measured.Count(run); };
  const auto take = [&](View part) {
    if (!requiredFound_) LookForRequired(part);
    if (measures) runs.Add(part, count);
    return true;
  };
  // What is measured is every unit of the line.
  const std::optional<Extent> line = measures ? ReadParts(take) : ReadPartsOrRanges(take, [this] {
    return std::optional(requiredFound_ ? RangesLookFor::LineEnd : RangesLookFor::LineEndAndRequired);
  });
  runs.Finish(count);
  const bool reached = windowed || measured.Utf16Length() <= PatternMatcher::kReach;
  return Conclude(requiredFound_ && reached && measured.WellFormed(), *line);
}

template <typename Char>
LongLineEnd LongLine<Char>::FindThenWindows() {
  const std::uint64_t start = reader_.Offset();
  if (const std::optional<Extent> line = FindRequiredText()) return Conclude(false, *line);
  reader_.RestartAt(start);
  BeginWindows();
  const std::optional<Extent> line = ReadPartsOrRanges(
      [this](View part) {
        FeedWindows(part);
        return true;
      },
      [this] {
        // Once the engine has answered, only the line's end is wanted.
        return windowsAnswer_ == LineWindows::Outcome::NeedMore ? std::nullopt
                                                                : std::optional(RangesLookFor::LineEnd);
      });
  return Conclude(WindowsAnswer(), *line);
}

template <typename Char>
LongLineEnd LongLine<Char>::FindThenHoldWhole() {
  const std::uint64_t start = reader_.Offset();
  if (const std::optional<Extent> line = FindRequiredText()) return Conclude(false, *line);
  reader_.RestartAt(start);
  return LongLineEnd::HoldWholeFromStart;
}

template <typename Char>
LongLineEnd LongLine<Char>::WindowsAsItComes() {
  BeginWindows();
  const std::optional<Extent> line = ReadParts([this](View part) {
    FeedWindows(part);
    if (!requiredFound_) LookForRequired(part);
    return true;
  });
  return Conclude(WindowsAnswer() && requiredFound_, *line);
}

template <typename Char>
LongLineEnd LongLine<Char>::KeepParts() {
  enum class Stage {
    Keeping,  // its parts so far are kept
    Dropped,  // longer than the engine's reach, and it does not qualify
    Writing,  // that, and it qualifies: its parts are written as they come
  };
  Stage stage = Stage::Keeping;
  std::basic_string<Char> kept;
  UnitText<Char> measured = text_;
  PartDecoder<Char> runs(text_);
  const auto count = [&measured](View run) { measured.Count(run); };
  const std::optional<Extent> line = ReadParts([&](View part) {
    switch (stage) {
      case Stage::Writing: reporter_.WriteLinePart(part); return true;
      case Stage::Dropped: return true;
      case Stage::Keeping: break;
    }
    runs.Add(part, count);
    if (measured.Utf16Length() > PatternMatcher::kReach) {
      if (inverse_ && reporter_.WritesLines()) {
        reporter_.BeginLine(text_);
        reporter_.WriteLinePart(View(kept));
        reporter_.WriteLinePart(part);
        stage = Stage::Writing;
      } else {
        stage = Stage::Dropped;
      }
      // The memory of what was kept goes back: it may have been gigabytes.
      std::basic_string<Char>().swap(kept);
      return true;
    }
    if (!requiredFound_) LookForRequired(part);
    kept.append(part);
    return true;
  });
  switch (stage) {
    case Stage::Writing: return Ended(reporter_.EndLine());
    case Stage::Dropped: return Conclude(false, *line);
    case Stage::Keeping: break;
  }
  const bool matched = requiredFound_ && filter_.CandidateMatches(View(kept), text_);
  if (matched == inverse_) return LongLineEnd::Next;
  return Ended(filter_.Report(View(kept), text_));
}

template <typename Char>
template <typename Take>
std::optional<typename LongLine<Char>::Extent> LongLine<Char>::ReadParts(Take&& take) {
  const std::uint64_t start = reader_.Offset();
  bool more = true;
  for (;;) {
    const View units = reader_.Units();
    const std::size_t end = LineEnds<Char>(units).Next(0);
    if (!take(units.substr(0, end))) return std::nullopt;
    reader_.Consume(end);
    if (end < units.size() || !more) break;
    more = reader_.ReadMore();
  }
  const std::uint64_t lineEnd = reader_.Offset();
  // The line end: CR, LF or CR LF, the LF perhaps not read yet.
  if (!reader_.Units().empty() && reader_.Units()[0] == Char('\r')) {
    if (reader_.Units().size() == 1) reader_.ReadMore();
    reader_.Consume(1);
  }
  if (!reader_.Units().empty() && reader_.Units()[0] == Char('\n')) reader_.Consume(1);
  return Extent{start, lineEnd, reader_.Offset()};
}

template <typename Char>
std::optional<typename LongLine<Char>::Extent> LongLine<Char>::FindRequiredText() {
  return ReadPartsOrRanges(
      [this](View part) {
        if (!requiredFound_) LookForRequired(part);
        return !requiredFound_;
      },
      [this] { return requiredFound_ ? std::nullopt : std::optional(RangesLookFor::RequiredOrLineEnd); });
}

template <typename Char>
template <typename Take, typename Wanted>
std::optional<typename LongLine<Char>::Extent> LongLine<Char>::ReadPartsOrRanges(Take&& take, Wanted&& wanted) {
  const std::uint64_t start = reader_.Offset();
  const TextAtOffsets* const text = reader_.AtOffsets();
  partsOnly_ = partsOnly_ || text == nullptr || ranges_.threads < 2;
  std::optional<RangesLookFor> lookFor;
  std::optional<Extent> line = ReadParts([&](View part) {
    if (!partsOnly_ && (reader_.Offset() - start) * sizeof(Char) >= ranges_.partsFirst) {
      lookFor = wanted();
      if (lookFor) return false;
    }
    return take(part);
  });
  if (!lookFor) return line;
  // An occurrence of the required text that the parts so far hold whole has
  // been looked for; one that starts in their last units may end after.
  const std::uint64_t at = reader_.Offset();
  const std::uint64_t readAgain = *lookFor == RangesLookFor::LineEnd ? 0 : matcher_.RequiredReach() - 1;
  const std::uint64_t from = at - std::min(at - start, readAgain);
  const std::optional<LineRest> rest =
      LookThroughRanges<Char>(*text, traits_.encoding, from, matcher_, *lookFor, ranges_);
  if (!rest) {
    partsOnly_ = true;
    line = ReadParts(take);
  } else if (rest->required && *lookFor == RangesLookFor::RequiredOrLineEnd) {
    // Found: the plan reads the line again from its start.
    requiredFound_ = true;
    return std::nullopt;
  } else {
    requiredFound_ = requiredFound_ || rest->required;
    reader_.RestartAt(rest->end);
    line = ReadParts([](View) { return true; });
  }
  if (line) line->start = start;
  return line;
}

template <typename Char>
void LongLine<Char>::LookForRequired(View part) {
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
void LongLine<Char>::BeginWindows() {
  // Decoding gives well-formed UTF-16 whatever the bytes; UTF-16 text is
  // checked by the engine's windows as it comes.
  matcher_.BeginWindows(UnitText<Char>::kMayBeIllFormed ? PatternMatcher::Utf16::Unchecked
                                                        : PatternMatcher::Utf16::WellFormed);
}

// The line goes to the engine in runs that decode alone as within the whole
// line, until it has answered: of UTF-16 that is at the line's end where it
// waits for it (an unpaired surrogate can still take a match back), and the
// rest of the line is only read past.
template <typename Char>
void LongLine<Char>::FeedWindows(View part) {
  if (windowsAnswer_ != LineWindows::Outcome::NeedMore) return;
  windowRuns_.Add(part, [this](View run) { AddToWindows(run); });
}

template <typename Char>
void LongLine<Char>::AddToWindows(View run) {
  if (windowsAnswer_ != LineWindows::Outcome::NeedMore) return;
  windowsAnswer_ = matcher_.AddToWindows(text_.Decode(run, decoded_));
}

template <typename Char>
bool LongLine<Char>::WindowsAnswer() {
  windowRuns_.Finish([this](View run) { AddToWindows(run); });
  switch (windowsAnswer_) {
    case LineWindows::Outcome::Match: return true;
    case LineWindows::Outcome::NoMatch: return false;
    case LineWindows::Outcome::NeedMore: break;
  }
  return matcher_.EndWindows();
}

template <typename Char>
LongLineEnd LongLine<Char>::Conclude(bool matched, const Extent& line) {
  if (matched == inverse_) return LongLineEnd::Next;
  if (!reporter_.WritesLines()) return Ended(reporter_.ReportCount(1));
  reporter_.BeginLine(text_);
  reader_.RestartAt(line.start);
  for (std::uint64_t left = line.end - line.start; left > 0;) {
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
  reader_.RestartAt(line.next);
  return Ended(reporter_.EndLine());
}

template LongLinePlan ChooseLongLinePlan<char>(const SourceTraits&, const LineMatcher&, bool);
template LongLinePlan ChooseLongLinePlan<char16_t>(const SourceTraits&, const LineMatcher&, bool);
template class LongLine<char>;
template class LongLine<char16_t>;

}  // namespace tarnwick
