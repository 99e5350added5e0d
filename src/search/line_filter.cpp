/*
 * Decides for each line of a block whether it qualifies, and hands those that do to the reporter.
 * CheckLines takes one of three ways: it decodes each line alone where the units cannot stand for
 * characters, jumps from candidate to candidate where the matcher has a prefilter, or else tests
 * line after line. Each way comes to Answer, which runs the engine only where the screening leaves
 * the question open. A Stop from the reporter ends the walk and goes back to the caller.
 */
#include "search/line_filter.h"

#include "common/line_ends.h"

namespace tarnwick {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

}  // namespace

template <typename Char>
bool LineFilter::Answer(Screening screening, View<Char> line, const UnitText<Char>& text) {
  switch (screening) {
    case Screening::NoMatch: return false;
    case Screening::Match: return true;
    case Screening::AskEngine: break;
  }
  // Decoding gives well-formed UTF-16 whatever the bytes.
  const PatternMatcher::Utf16 validity = UnitText<Char>::kMayBeIllFormed ? PatternMatcher::Utf16::Unchecked
                                                                         : PatternMatcher::Utf16::WellFormed;
  return matcher_.Matches(text.Decode(line, decoded_), validity);
}

// The caller must know that the line holds the required text: it is not looked for again, and a
// literal pattern can answer Match on that alone.
template <typename Char>
bool LineFilter::CandidateMatches(View<Char> line, const UnitText<Char>& text) {
  return Answer(matcher_.ScreenCandidate(line), line, text);
}

ReportStep LineFilter::Report(std::string_view line, const UnitText<char>& bytes) {
  return reporter_.Report(EncodedText{line, bytes.CodePage()});
}

ReportStep LineFilter::Report(TextView line, const UnitText<char16_t>&) { return reporter_.Report(line); }

template <typename Char>
ReportStep LineFilter::CheckOne(View<Char> line, const UnitText<Char>& text) {
  // Equal means not qualifying: no match without -v, or a match under -v.
  if (Answer(matcher_.Screen(line), line, text) == inverse_) return ReportStep::Continue;
  return Report(line, text);
}

template <typename Char>
ReportStep LineFilter::CheckLines(View<Char> lines, const UnitText<Char>& text) {
  // An empty block raises no pattern error, and neither does a settled reporter, which stops
  // first.
  if (lines.empty()) return ReportStep::Continue;
  if (reporter_.Settled()) return ReportStep::Stop;
  matcher_.RaisePatternError();
  if (!text.AsciiUnitsAreCharacters()) {
    // Each line decoded on its own, as a line given alone would be.
    ReportStep step = ReportStep::Continue;
    // Kept apart from decoded_, which Answer hands to Decode while this line's text is still in
    // use.
    Text decoded;
    const UnitText<char16_t> decodedText;
    ForEachLine(lines, [&](View<Char> line) {
      step = CheckOne(text.Decode(line, decoded), decodedText);
      return step == ReportStep::Continue;
    });
    return step;
  }
  return CheckBlock(lines, text);
}

template <typename Char>
ReportStep LineFilter::CheckBlock(View<Char> lines, const UnitText<Char>& text) {
  if (matcher_.Screens()) return CheckBlockByCandidates(lines, text);
  ReportStep step = ReportStep::Continue;
  ForEachLine(lines, [&](View<Char> line) {
    step = CheckOne(line, text);
    return step == ReportStep::Continue;
  });
  return step;
}

// Only candidate lines can match: the lines between are passed over, or
// under -v all reported at once.
template <typename Char>
ReportStep LineFilter::CheckBlockByCandidates(View<Char> lines, const UnitText<Char>& text) {
  LineEnds<Char> ends(lines);
  matcher_.StartBlock();
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t found = matcher_.NextCandidate(lines, at);
    // With "xy" required in "ab\ncd\nxy\n", found and start are 6, so -v reports two lines at
    // once; then "xy" is tested and at becomes 9, the end. With no candidate left, start is the
    // block's end, so the gap takes in all remaining lines.
    const std::size_t start = found == kNone ? lines.size() : ends.LineStart(found, at);
    // The gap goes out before the candidate, which keeps the reported lines in order.
    if (inverse_ &&
        ReportEvery(lines.substr(at, start - at), ends.CountLines(at, start), text) == ReportStep::Stop) {
      return ReportStep::Stop;
    }
    if (found == kNone) return ReportStep::Continue;
    const std::size_t end = ends.Next(found);
    const View<Char> line = lines.substr(start, end - start);
    if (CandidateMatches(line, text) != inverse_ && Report(line, text) == ReportStep::Stop) {
      return ReportStep::Stop;
    }
    at = ends.After(end);
  }
  return ReportStep::Continue;
}

template <typename Char>
ReportStep LineFilter::ReportEvery(View<Char> lines, std::size_t count, const UnitText<Char>& text) {
  if (count == 0) return ReportStep::Continue;
  // Where lines are not written, the count is enough and the lines are not walked.
  if (!reporter_.WritesLines()) return reporter_.ReportCount(count);
  ReportStep step = ReportStep::Continue;
  ForEachLine(lines, [&](View<Char> line) {
    step = Report(line, text);
    return step == ReportStep::Continue;
  });
  return step;
}

template ReportStep LineFilter::CheckLines<char>(std::string_view, const UnitText<char>&);
template ReportStep LineFilter::CheckLines<char16_t>(TextView, const UnitText<char16_t>&);
template bool LineFilter::CandidateMatches<char>(std::string_view, const UnitText<char>&);
template bool LineFilter::CandidateMatches<char16_t>(TextView, const UnitText<char16_t>&);

}  // namespace tarnwick
