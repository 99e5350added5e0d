/*
 * Finds the qualifying lines of a block and hands them to the reporter. CheckLines is the way in:
 * a block whose code page rules out work on bytes is decoded line by line, and other blocks go on
 * as they are. With a prefilter these are crossed from candidate to candidate, without one line by
 * line. The engine runs only where screening leaves the answer open, and a Stop from the reporter
 * ends the walk.
 */
#include "search/line_filter.h"

#include "common/byte_shortcuts.h"
#include "common/line_ends.h"

namespace tarnwick {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

}  // namespace

bool LineFilter::TestLine(std::string_view line, platform::CodePage codePage) {
  // Decoding appends, and the buffer is reused from line to line, so the previous line has to go
  // first.
  decoded_.clear();
  platform::AppendMultiByteAsWide(codePage, line, decoded_);
  // Decoding gives well-formed UTF-16 whatever the bytes.
  return matcher_.Matches(decoded_, PatternMatcher::Utf16::WellFormed);
}

bool LineFilter::TestLine(TextView line, platform::CodePage) {
  return matcher_.Matches(line, PatternMatcher::Utf16::Unchecked);
}

template <typename Char>
bool LineFilter::CandidateMatches(View<Char> line, platform::CodePage codePage) {
  // This does not look for the required text again: for a literal pattern, a short enough line
  // that lacks it would be taken for a match. Callers must have found it already.
  switch (matcher_.ScreenCandidate(line)) {
    case Screening::NoMatch: return false;
    case Screening::Match: return true;
    case Screening::AskEngine: break;
  }
  return TestLine(line, codePage);
}

template <>
ReportStep LineFilter::Report(std::string_view line, platform::CodePage codePage) {
  return reporter_.Report(EncodedText{line, codePage});
}

template <>
ReportStep LineFilter::Report(TextView line, platform::CodePage) {
  return reporter_.Report(line);
}

template <typename Char>
ReportStep LineFilter::CheckOne(View<Char> line, platform::CodePage codePage) {
  bool matched = false;
  switch (matcher_.Screen(line)) {
    case Screening::NoMatch: matched = false; break;
    case Screening::Match: matched = true; break;
    case Screening::AskEngine: matched = TestLine(line, codePage); break;
  }
  if (matched == inverse_) return ReportStep::Continue;
  return Report(line, codePage);
}

template <typename Char>
ReportStep LineFilter::CheckLines(View<Char> lines, platform::CodePage codePage) {
  if (lines.empty()) return ReportStep::Continue;
  if (reporter_.Settled()) return ReportStep::Stop;
  // An empty block or a settled reporter has returned by now, so neither raises the pattern's
  // error.
  matcher_.RaisePatternError();
  if constexpr (sizeof(Char) == 1) {
    if (!AsciiBytesAreCharacters(codePage)) {
      // Each line decoded on its own, as a line given alone would be.
      ReportStep step = ReportStep::Continue;
      Text decoded;
      ForEachLine(lines, [&](std::string_view line) {
        decoded.clear();
        platform::AppendMultiByteAsWide(codePage, line, decoded);
        step = CheckOne(TextView(decoded), codePage);
        return step == ReportStep::Continue;
      });
      return step;
    }
  }
  return CheckBlock(lines, codePage);
}

template <typename Char>
ReportStep LineFilter::CheckBlock(View<Char> lines, platform::CodePage codePage) {
  if (matcher_.Screens()) return CheckBlockByCandidates(lines, codePage);
  ReportStep step = ReportStep::Continue;
  ForEachLine(lines, [&](View<Char> line) {
    step = CheckOne(line, codePage);
    return step == ReportStep::Continue;
  });
  return step;
}

// Only candidate lines can match: the lines between are passed over, or
// under -v all reported at once.
template <typename Char>
ReportStep LineFilter::CheckBlockByCandidates(View<Char> lines, platform::CodePage codePage) {
  LineEnds<Char> ends(lines);
  matcher_.StartBlock();
  // With X as the required text and the lines "ab", "cXd", "ef", the first round finds offset 4
  // and steps back to the line start at 3. Under -v "ab" is reported, then "cXd" is tested, and
  // the next round finds nothing and reports "ef".
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t found = matcher_.NextCandidate(lines, at);
    const std::size_t start = found == kNone ? lines.size() : ends.LineStart(found, at);
    if (inverse_ && ReportEvery(lines.substr(at, start - at), ends.CountLines(at, start), codePage) ==
                        ReportStep::Stop) {
      return ReportStep::Stop;
    }
    // Tested only after the report above, or -v would lose the lines behind the last candidate.
    if (found == kNone) return ReportStep::Continue;
    const std::size_t end = ends.Next(found);
    const View<Char> line = lines.substr(start, end - start);
    if (CandidateMatches(line, codePage) != inverse_ && Report(line, codePage) == ReportStep::Stop) {
      return ReportStep::Stop;
    }
    // Going on behind the line's end keeps a line that holds the required text twice from being
    // tested and reported twice.
    at = ends.After(end);
  }
  return ReportStep::Continue;
}

template <typename Char>
ReportStep LineFilter::ReportEvery(View<Char> lines, std::size_t count, platform::CodePage codePage) {
  if (count == 0) return ReportStep::Continue;
  // Where no line is written the number is enough, and the stretch costs one call.
  if (!reporter_.WritesLines()) return reporter_.ReportCount(count);
  ReportStep step = ReportStep::Continue;
  ForEachLine(lines, [&](View<Char> line) {
    step = Report(line, codePage);
    return step == ReportStep::Continue;
  });
  return step;
}

// The template bodies are visible only in this file, so callers elsewhere, such as the long-line
// code with CandidateMatches, link against these instances.
template ReportStep LineFilter::CheckLines<char>(std::string_view, platform::CodePage);
template ReportStep LineFilter::CheckLines<char16_t>(TextView, platform::CodePage);
template bool LineFilter::CandidateMatches<char>(std::string_view, platform::CodePage);
template bool LineFilter::CandidateMatches<char16_t>(TextView, platform::CodePage);

}  // namespace tarnwick
