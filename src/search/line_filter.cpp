#include "search/line_filter.h"

#include <algorithm>

#include "common/byte_shortcuts.h"
#include "common/line_ends.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace tarnwick {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

}  // namespace

LineFilter::LineFilter(const RunRequest& request, Reporter& reporter)
    : reporter_(reporter),
      inverse_(request.Inverse),
      matcher_(request.Pattern, request.CaseInsensitive) {}

bool LineFilter::TestLine(std::string_view line, platform::CodePage codePage) {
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
  switch (matcher_.ScreenCandidate(line)) {
    case Screening::NoMatch: return false;
    case Screening::Match: return true;
    case Screening::AskEngine: break;
  }
  return TestLine(line, codePage);
}

// Also for long lines held in parts (line_filter_long_lines.cpp).
template bool LineFilter::CandidateMatches<char>(std::string_view, platform::CodePage);
template bool LineFilter::CandidateMatches<char16_t>(TextView, platform::CodePage);

SourceStep LineFilter::Report(std::string_view line, platform::CodePage codePage, TextView sourceName) {
  return reporter_.Report(EncodedText{line, codePage}, sourceName);
}

SourceStep LineFilter::Report(TextView line, platform::CodePage, TextView sourceName) {
  return reporter_.Report(line, sourceName);
}

template <typename Char>
SourceStep LineFilter::CheckOne(View<Char> line, platform::CodePage codePage, TextView sourceName) {
  bool matched = false;
  switch (matcher_.Screen(line)) {
    case Screening::NoMatch: matched = false; break;
    case Screening::Match: matched = true; break;
    case Screening::AskEngine: matched = TestLine(line, codePage); break;
  }
  if (matched == inverse_) return SourceStep::Continue;
  return Report(line, codePage, sourceName);
}

SourceStep LineFilter::CheckLine(TextView line, TextView sourceName) {
  if (reporter_.Settled(sourceName)) return SourceStep::Stop;
  return CheckOne(line, platform::kUtf8CodePage, sourceName);
}

SourceStep LineFilter::CheckLine(EncodedText line, TextView sourceName) {
  if (reporter_.Settled(sourceName)) return SourceStep::Stop;
  if (!AsciiBytesAreCharacters(line.codePage)) {
    decodedLine_.clear();
    platform::AppendMultiByteAsWide(line.codePage, line.bytes, decodedLine_);
    return CheckOne(TextView(decodedLine_), line.codePage, sourceName);
  }
  return CheckOne(line.bytes, line.codePage, sourceName);
}

SourceStep LineFilter::CheckLines(TextView lines, TextView sourceName) {
  if (reporter_.Settled(sourceName)) return SourceStep::Stop;
  return CheckBlock(lines, platform::kUtf8CodePage, sourceName);
}

SourceStep LineFilter::CheckLines(EncodedText lines, TextView sourceName) {
  if (reporter_.Settled(sourceName)) return SourceStep::Stop;
  if (!AsciiBytesAreCharacters(lines.codePage)) {
    // Each line decoded on its own, as a line given alone would be.
    SourceStep step = SourceStep::Continue;
    ForEachLine(lines.bytes, [&](std::string_view line) {
      step = CheckLine(EncodedText{line, lines.codePage}, sourceName);
      return step == SourceStep::Continue;
    });
    return step;
  }
  return CheckBlock(lines.bytes, lines.codePage, sourceName);
}

bool LineFilter::CanHoldMore(std::size_t units) {
  // A block holds at most as many lines as units; a pattern that does not
  // compile raises its error at the first line the engine is asked about.
  return reporter_.CanHoldMore(units) && matcher_.Compiles();
}

template <typename Char>
SourceStep LineFilter::CheckBlock(View<Char> lines, platform::CodePage codePage, TextView sourceName) {
  if (lines.empty()) return SourceStep::Continue;
  if (matcher_.Screens()) {
    // The pattern is compiled before anything of the block is reported,
    // exactly as when its first line is tested.
    matcher_.Prepare();
    return inverse_ ? CheckBlockInverseByCandidates(lines, codePage, sourceName)
                    : CheckBlockByCandidates(lines, codePage, sourceName);
  }
  SourceStep step = SourceStep::Continue;
  ForEachLine(lines, [&](View<Char> line) {
    step = CheckOne(line, codePage, sourceName);
    return step == SourceStep::Continue;
  });
  return step;
}

// Only candidate lines can qualify: the others are passed over.
template <typename Char>
SourceStep LineFilter::CheckBlockByCandidates(View<Char> lines, platform::CodePage codePage,
                                              TextView sourceName) {
  LineEnds<Char> ends(lines);
  matcher_.StartBlock();
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t found = matcher_.NextCandidate(lines, at);
    if (found == kNone) return SourceStep::Continue;
    const std::size_t start = ends.LineStart(found, at);
    const std::size_t end = ends.Next(found);
    const View<Char> line = lines.substr(start, end - start);
    if (CandidateMatches(line, codePage) && Report(line, codePage, sourceName) == SourceStep::Stop) {
      return SourceStep::Stop;
    }
    at = ends.After(end);
  }
  return SourceStep::Continue;
}

// Under -v every line that is no candidate qualifies; only candidates are
// tested.
template <typename Char>
SourceStep LineFilter::CheckBlockInverseByCandidates(View<Char> lines, platform::CodePage codePage,
                                                     TextView sourceName) {
  LineEnds<Char> ends(lines);
  matcher_.StartBlock();
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t found = matcher_.NextCandidate(lines, at);
    const std::size_t start = found == kNone ? lines.size() : ends.LineStart(found, at);
    if (ReportEvery(lines.substr(at, start - at), ends.CountLines(at, start), codePage, sourceName) ==
        SourceStep::Stop) {
      return SourceStep::Stop;
    }
    if (found == kNone) return SourceStep::Continue;
    const std::size_t end = ends.Next(found);
    const View<Char> line = lines.substr(start, end - start);
    if (!CandidateMatches(line, codePage) && Report(line, codePage, sourceName) == SourceStep::Stop) {
      return SourceStep::Stop;
    }
    at = ends.After(end);
  }
  return SourceStep::Continue;
}

template <typename Char>
SourceStep LineFilter::ReportEvery(View<Char> lines, std::size_t count, platform::CodePage codePage,
                                   TextView sourceName) {
  if (count == 0) return SourceStep::Continue;
  if (!reporter_.WritesLines()) return reporter_.ReportCount(count, sourceName);
  SourceStep step = SourceStep::Continue;
  ForEachLine(lines, [&](View<Char> line) {
    step = Report(line, codePage, sourceName);
    return step == SourceStep::Continue;
  });
  return step;
}

}  // namespace tarnwick
