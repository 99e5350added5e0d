// The line filter's long lines: lines that a source hands over in parts
// rather than whole, as bytes in a code page or as UTF-16 text.
#include <algorithm>
#include <type_traits>

#include "common/byte_shortcuts.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "search/line_filter.h"

namespace tarnwick {

namespace {

// The longest line the engine takes at all; a longer one has no match.
constexpr std::uint64_t kLongestSearched = LineMatcher::kLongestDecidedByLiteral;

LongLineEnd Ended(SourceStep step) {
  return step == SourceStep::Stop ? LongLineEnd::Stop : LongLineEnd::Continue;
}

// Hands the memory of a held line back: it may have been gigabytes.
template <typename Char>
void Release(std::basic_string<Char>& text) {
  std::basic_string<Char>().swap(text);
}

}  // namespace

bool LineFilter::NeedsTextOnceFound() const {
  return !(matcher_.PatternIsLiteral() && !reporter_.WritesLines());
}

bool LineFilter::StartLongLine(PartForm form, bool canReadAgain, TextView sourceName) {
  if (reporter_.Settled(sourceName)) {
    // Passed over, to stop the source at its end.
    longLine_ = LongLine{};
    longLine_.form = form;
    longLine_.stage = LongLineStage::Settled;
    return true;
  }
  // Without required text to look for, the engine needs every line whole: a
  // line that can be read again is then held whole from its start. One that
  // cannot is still taken in parts, so that it is dropped once it is longer
  // than the engine takes.
  if (canReadAgain && !matcher_.Screens()) return false;
  matcher_.Prepare();
  longLine_ = LongLine{};
  longLine_.form = form;
  longLine_.canReadAgain = canReadAgain;
  longLine_.holds = !canReadAgain && NeedsTextOnceFound();
  longLine_.sourceName.assign(sourceName);
  longLine_.requiredFound = !matcher_.Screens();
  edgeBytes_.clear();
  edgeText_.clear();
  Release(heldBytes_);
  Release(heldText_);
  return true;
}

bool LineFilter::BeginLongLine(platform::CodePage codePage, bool canReadAgain, TextView sourceName) {
  if (!AsciiBytesAreCharacters(codePage) && !reporter_.Settled(sourceName)) return false;
  if (!StartLongLine(PartForm::Bytes, canReadAgain, sourceName)) return false;
  longLine_.codePage = codePage;
  return true;
}

bool LineFilter::BeginLongTextLine(bool canReadAgain, TextView sourceName) {
  return StartLongLine(PartForm::Utf16, canReadAgain, sourceName);
}

template <>
std::string& LineFilter::LongLineEdge<char>() { return edgeBytes_; }
template <>
Text& LineFilter::LongLineEdge<char16_t>() { return edgeText_; }
template <>
std::string& LineFilter::LongLineHeld<char>() { return heldBytes_; }
template <>
Text& LineFilter::LongLineHeld<char16_t>() { return heldText_; }

// Counted only where the line cannot be read again: a line that can is
// looked at again whole wherever its length matters.
void LineFilter::Measure(std::string_view part) {
  LongLine& line = longLine_;
  if (line.canReadAgain) return;
  if (line.codePage != platform::kUtf8CodePage) {
    line.units += part.size();  // a single-byte page: one unit per byte
    return;
  }
  // The unsettled bytes are at rest nowhere but at their start: only the
  // part's bytes can bring them to rest.
  const std::size_t settledBefore = line.unsettled.size();
  line.unsettled.append(part);
  const std::string_view bytes = line.unsettled;
  const std::size_t whole = platform::utf8::PrefixAtRest(bytes, settledBefore);
  decoded_.clear();
  platform::AppendMultiByteAsWide(line.codePage, bytes.substr(0, whole), decoded_);
  line.units += decoded_.size();
  line.unsettled.erase(0, whole);
}

void LineFilter::Measure(TextView part) {
  LongLine& line = longLine_;
  line.units += part.size();
  if (!line.wellFormed || part.empty()) return;
  if (line.cutPair) {
    line.cutPair = false;
    if (!IsLowSurrogate(part.front())) {
      line.wellFormed = false;
      return;
    }
    part.remove_prefix(1);
  }
  if (!part.empty() && IsHighSurrogate(part.back())) {
    line.cutPair = true;
    part.remove_suffix(1);
  }
  line.wellFormed = IsWellFormedUtf16(part);
}

template <typename Char>
void LineFilter::FindRequired(View<Char> part) {
  LongLine& line = longLine_;
  std::basic_string<Char>& edge = LongLineEdge<Char>();
  const std::size_t reach = matcher_.RequiredReach() - 1;
  if (!edge.empty()) {
    std::basic_string<Char> straddling = edge;
    straddling.append(part.substr(0, reach));
    line.requiredFound = matcher_.RequiredOccursIn(View<Char>(straddling));
  }
  if (!line.requiredFound) line.requiredFound = matcher_.RequiredOccursIn(part);
  if (part.size() >= reach) {
    edge.assign(part.substr(part.size() - reach));
  } else {
    edge.append(part);
    edge.erase(0, edge.size() - std::min(edge.size(), reach));
  }
}

template <typename Char>
LongLineStep LineFilter::CheckPart(View<Char> part) {
  LongLine& line = longLine_;
  switch (line.stage) {
    case LongLineStage::Writing: WriteLongLinePart(part); return LongLineStep::PassOver;
    case LongLineStage::NoMatch:
    case LongLineStage::Settled: return LongLineStep::PassOver;
    case LongLineStage::Open: break;
  }
  line.length += part.size();
  Measure(part);
  if (!line.canReadAgain && line.units > kLongestSearched) return PassBeyondTheEngine(part);
  if (!line.requiredFound) FindRequired(part);
  if (line.holds) LongLineHeld<Char>().append(part);
  // Found, the text decides only for a literal pattern whose matching lines
  // are not written; otherwise the engine or the writer needs the line.
  if (line.canReadAgain && line.requiredFound && NeedsTextOnceFound()) return LongLineStep::HoldWhole;
  return LongLineStep::PassOver;
}

// A line that cannot be read again, now longer than the engine takes: it has
// no match whatever follows, so what is held of it is dropped. Under -v it
// qualifies; where it is written, what is held goes out now and the rest as
// it comes.
template <typename Char>
LongLineStep LineFilter::PassBeyondTheEngine(View<Char> part) {
  LongLine& line = longLine_;
  std::basic_string<Char>& held = LongLineHeld<Char>();
  if (inverse_ && reporter_.WritesLines()) {
    reporter_.BeginLine(line.sourceName);
    WriteLongLinePart(View<Char>(held));
    WriteLongLinePart(part);
    line.stage = LongLineStage::Writing;
  } else {
    line.stage = LongLineStage::NoMatch;
  }
  Release(held);
  return LongLineStep::PassOver;
}

LongLineStep LineFilter::CheckLongLinePart(std::string_view part) { return CheckPart(part); }

LongLineStep LineFilter::CheckLongLinePart(TextView part) { return CheckPart(part); }

// A line decided without its text: counted, or asked for again to be
// written.
LongLineEnd LineFilter::Conclude(bool matched) {
  if (matched == inverse_) return LongLineEnd::Continue;
  if (!reporter_.WritesLines()) return Ended(reporter_.ReportCount(1, longLine_.sourceName));
  reporter_.BeginLine(longLine_.sourceName);
  return LongLineEnd::WriteAgain;
}

template <typename Char>
LongLineEnd LineFilter::EndLong() {
  LongLine& line = longLine_;
  switch (line.stage) {
    case LongLineStage::Writing: return Ended(reporter_.EndLine());
    case LongLineStage::NoMatch: return Conclude(false);
    case LongLineStage::Settled: return LongLineEnd::Stop;
    case LongLineStage::Open: break;
  }
  if (line.holds) {
    std::basic_string<Char> held;
    held.swap(LongLineHeld<Char>());
    const View<Char> whole(held);
    const bool matched = line.requiredFound && CandidateMatches(whole, line.codePage);
    if (matched == inverse_) return LongLineEnd::Continue;
    return Ended(Report(whole, line.codePage, line.sourceName));
  }
  bool matched = false;
  if (line.requiredFound) {
    if constexpr (std::is_same_v<Char, char16_t>) {
      // The engine refuses text with an unpaired surrogate: no match.
      matched = line.units <= kLongestSearched && line.wellFormed && !line.cutPair;
    } else if (line.canReadAgain) {
      // Its length in units is not known; bytes are never fewer.
      if (line.length > kLongestSearched) return LongLineEnd::HoldWhole;
      matched = true;
    } else {
      // Bytes held at the line's end decode as the line's end decodes them.
      decoded_.clear();
      platform::AppendMultiByteAsWide(line.codePage, line.unsettled, decoded_);
      matched = line.units + decoded_.size() <= kLongestSearched;
    }
  }
  return Conclude(matched);
}

LongLineEnd LineFilter::EndLongLine() {
  return longLine_.form == PartForm::Utf16 ? EndLong<char16_t>() : EndLong<char>();
}

void LineFilter::WriteLongLinePart(std::string_view part) {
  reporter_.WriteLinePart(EncodedText{part, longLine_.codePage});
}

void LineFilter::WriteLongLinePart(TextView part) { reporter_.WriteLinePart(part); }

SourceStep LineFilter::EndWrittenLine() { return reporter_.EndLine(); }

}  // namespace tarnwick
