#include "search/reporter.h"

#include <algorithm>
#include <limits>

#include "common/byte_shortcuts.h"
#include "common/errors.h"
#include "platform/utf8.h"

namespace tarnwick {

namespace {

std::size_t UnfinishedTail(std::string_view bytes, platform::CodePage codePage) {
  return codePage == platform::kUtf8CodePage ? platform::utf8::UnfinishedTail(bytes) : 0;
}

// Where the UTF-8 sequence that `bytes` begins with ends: after it when it
// is whole, after its longest start that could be completed when a byte
// shows it ill-formed; 0 when more bytes are needed to tell.
std::size_t FirstSequenceEnd(std::string_view bytes) {
  for (std::size_t length = 1; length <= std::min<std::size_t>(bytes.size(), 4); ++length) {
    const std::string_view start = bytes.substr(0, length);
    if (platform::utf8::WellFormedPrefix(start) == length) return length;
    if (!platform::utf8::IsUnfinishedSequence(start)) return std::max<std::size_t>(length - 1, 1);
  }
  return 0;
}

}  // namespace

Reporter::Reporter(const RunRequest& request, StdoutWriter& writer)
    : writer_(writer), listFileNames_(request.ListFileNames), countOnly_(request.CountOnly) {}

SourceStep Reporter::ShowHeader(TextView sourceName) {
  // One header per run of qualifying lines from the same source: sources
  // without a qualifying line leave the last header name alone.
  if (lastShownName_ != sourceName) {
    writer_.WriteLine({u"File: ", sourceName});
    lastShownName_ = sourceName;
  }
  return listFileNames_ ? SourceStep::Stop : SourceStep::Continue;
}

void Reporter::AddToCount(std::size_t lines) {
  constexpr auto kMost = std::numeric_limits<std::int32_t>::max();
  if (static_cast<std::size_t>(kMost - matchCount_) < lines) {
    matchCount_ = kMost;
    RaiseIntOverflow();
  }
  matchCount_ += static_cast<std::int32_t>(lines);
}

SourceStep Reporter::Report(TextView line, TextView sourceName) {
  if (ShowHeader(sourceName) == SourceStep::Stop) return SourceStep::Stop;
  if (countOnly_) {
    AddToCount(1);
  } else {
    writer_.WriteLine({line});
  }
  return SourceStep::Continue;
}

SourceStep Reporter::Report(EncodedText line, TextView sourceName) {
  if (ShowHeader(sourceName) == SourceStep::Stop) return SourceStep::Stop;
  if (countOnly_) {
    AddToCount(1);
  } else if (WritesAsItsOwnBytes(line, writer_.OutputCodePage())) {
    writer_.WriteEncodedLine(line.bytes);
  } else {
    decoded_.clear();
    platform::AppendMultiByteAsWide(line.codePage, line.bytes, decoded_);
    writer_.WriteLine({TextView(decoded_)});
  }
  return SourceStep::Continue;
}

SourceStep Reporter::ReportCount(std::size_t count, TextView sourceName) {
  if (count == 0) return SourceStep::Continue;
  if (ShowHeader(sourceName) == SourceStep::Stop) return SourceStep::Stop;
  if (countOnly_) AddToCount(count);
  return SourceStep::Continue;
}

void Reporter::BeginLine(TextView sourceName) {
  ShowHeader(sourceName);
  unfinished_.clear();
  unfinishedUnit_ = 0;
}

// Every piece ends on a character's end or an ill-formed byte, so decoding
// each alone gives what decoding the whole line gives, and a well-formed
// piece is its own encoding whether or not the rest of the line is.
void Reporter::WritePiece(std::string_view bytes) {
  if (bytes.empty()) return;
  const EncodedText piece{bytes, partsCodePage_};
  if (WritesAsItsOwnBytes(piece, writer_.OutputCodePage())) {
    writer_.WriteEncodedLinePart(bytes);
  } else {
    decoded_.clear();
    platform::AppendMultiByteAsWide(piece.codePage, piece.bytes, decoded_);
    writer_.WriteLinePart(TextView(decoded_));
  }
}

void Reporter::WriteLinePart(EncodedText part) {
  partsCodePage_ = part.codePage;
  std::string_view bytes = part.bytes;
  if (!unfinished_.empty()) {
    // The sequence cut by the last part ends within this part's first bytes.
    const std::size_t held = unfinished_.size();
    unfinished_.append(bytes.substr(0, std::min<std::size_t>(bytes.size(), 4)));
    const std::size_t end = FirstSequenceEnd(unfinished_);
    if (end == 0) return;  // still cut: the whole part is held
    WritePiece(std::string_view(unfinished_).substr(0, end));
    bytes.remove_prefix(end - held);
    unfinished_.clear();
  }
  const std::size_t complete = bytes.size() - UnfinishedTail(bytes, part.codePage);
  WritePiece(bytes.substr(0, complete));
  unfinished_.assign(bytes.substr(complete));
}

// Only a surrogate pair encodes as more than its units do one by one, so a
// part is written at once but for a high surrogate at its end, which waits
// for the unit after it.
void Reporter::WriteLinePart(TextView part) {
  if (part.empty()) return;
  if (unfinishedUnit_ != 0) {
    const char16_t pair[] = {unfinishedUnit_, part.front()};
    const bool paired = IsLowSurrogate(part.front());
    writer_.WriteLinePart(TextView(pair, paired ? 2 : 1));
    if (paired) part.remove_prefix(1);
    unfinishedUnit_ = 0;
  }
  if (!part.empty() && IsHighSurrogate(part.back())) {
    unfinishedUnit_ = part.back();
    part.remove_suffix(1);
  }
  writer_.WriteLinePart(part);
}

SourceStep Reporter::EndLine() {
  WritePiece(unfinished_);
  unfinished_.clear();
  if (unfinishedUnit_ != 0) writer_.WriteLinePart(TextView(&unfinishedUnit_, 1));
  unfinishedUnit_ = 0;
  writer_.EndLine();
  return SourceStep::Continue;
}

void Reporter::Finish() {
  if (countOnly_) writer_.WriteLine({matchCount_, u" matches"});
}

}  // namespace tarnwick
