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

bool LineFilter::BeginLongLine(platform::CodePage codePage, bool canReadAgain, TextView sourceName) {
  if (reporter_.Settled(sourceName) || !matcher_.Screens() || !AsciiBytesAreCharacters(codePage)) return false;
  matcher_.Prepare();
  // A line that cannot be read again is passed over only where no outcome
  // needs its text: a literal pattern decides it, and only the count or the
  // file's name is written.
  if (!canReadAgain && !(matcher_.PatternIsLiteral() && !reporter_.WritesLines())) return false;
  longLine_ = LongLine{};
  longLine_.codePage = codePage;
  longLine_.canReadAgain = canReadAgain;
  longLine_.sourceName.assign(sourceName);
  return true;
}

void LineFilter::CountUnits(std::string_view part) {
  if (AsciiBytesAreCharacters(longLine_.codePage) && longLine_.codePage != platform::kUtf8CodePage) {
    longLine_.units += part.size();  // a single-byte page: one unit per byte
    return;
  }
  longLine_.held.append(part);
  const std::string_view bytes = longLine_.held;
  const std::size_t whole =
      longLine_.codePage == platform::kUtf8CodePage ? platform::utf8::PrefixAtRest(bytes) : bytes.size();
  decoded_.clear();
  platform::AppendMultiByteAsWide(longLine_.codePage, bytes.substr(0, whole), decoded_);
  longLine_.units += decoded_.size();
  longLine_.held.erase(0, whole);
}

LongLineStep LineFilter::CheckLongLinePart(std::string_view part) {
  LongLine& line = longLine_;
  line.bytes += part.size();
  if (!line.canReadAgain) CountUnits(part);
  if (line.requiredFound) return LongLineStep::PassOver;

  const std::size_t reach = matcher_.RequiredReach() - 1;
  if (!line.edge.empty()) {
    const std::string straddling = line.edge + std::string(part.substr(0, reach));
    line.requiredFound = matcher_.RequiredOccursIn(straddling);
  }
  if (!line.requiredFound) line.requiredFound = matcher_.RequiredOccursIn(part);
  if (part.size() >= reach) {
    line.edge.assign(part.substr(part.size() - reach));
  } else {
    line.edge.append(part);
    line.edge.erase(0, line.edge.size() - std::min(line.edge.size(), reach));
  }
  // Found, the text decides only for a literal pattern whose matching lines
  // are not written; otherwise the engine or the writer needs the line.
  if (line.requiredFound && !(matcher_.PatternIsLiteral() && !reporter_.WritesLines())) {
    return LongLineStep::HoldWhole;
  }
  return LongLineStep::PassOver;
}

LongLineEnd LineFilter::EndLongLine() {
  LongLine& line = longLine_;
  bool matched = false;
  if (line.requiredFound) {
    if (line.canReadAgain) {
      // Its length in units is not known; bytes are never fewer.
      if (line.bytes > LineMatcher::kLongestDecidedByLiteral) return LongLineEnd::HoldWhole;
      matched = true;
    } else {
      // Bytes held at the line's end decode as the line's end decodes them.
      decoded_.clear();
      platform::AppendMultiByteAsWide(line.codePage, line.held, decoded_);
      matched = line.units + decoded_.size() <= LineMatcher::kLongestDecidedByLiteral;
    }
  }
  if (matched == inverse_) return LongLineEnd::Continue;
  if (!reporter_.WritesLines()) {
    return reporter_.ReportCount(1, line.sourceName) == SourceStep::Stop ? LongLineEnd::Stop
                                                                        : LongLineEnd::Continue;
  }
  reporter_.BeginLine(line.sourceName);
  return LongLineEnd::WriteAgain;
}

void LineFilter::WriteLongLinePart(std::string_view part) {
  reporter_.WriteLinePart(EncodedText{part, longLine_.codePage});
}

SourceStep LineFilter::EndWrittenLine() { return reporter_.EndLine(); }

}  // namespace tarnwick
