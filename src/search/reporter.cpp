#include "search/reporter.h"

#include <algorithm>
#include <limits>

#include "common/byte_shortcuts.h"
#include "common/errors.h"
#include "platform/utf8.h"

namespace tarnwick {

namespace {

// The length of the prefix of `bytes` that decodes alone as it would within
// the whole line: every byte of a single-byte page is a character.
std::size_t PrefixAtRest(std::string_view bytes, platform::CodePage codePage, std::size_t from = 0) {
  return codePage == platform::kUtf8CodePage ? platform::utf8::PrefixAtRest(bytes, from) : bytes.size();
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

bool Reporter::CanHoldMore(std::size_t lines) const {
  // Enough for the output of many blocks of short lines; a source with more
  // to hold makes sure of its end first instead.
  constexpr std::size_t kHeldOutputBound = 1 << 20;
  constexpr auto kMost = std::numeric_limits<std::int32_t>::max();
  return writer_.HeldSize() <= kHeldOutputBound && lines <= static_cast<std::size_t>(kMost - matchCount_);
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
  held_.clear();
  unfinishedUnit_ = 0;
}

// Every piece ends where the decoder is at rest, so decoding each alone gives
// what decoding the whole line gives, and a well-formed piece is its own
// encoding whether or not the rest of the line is.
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
  if (bytes.empty()) return;
  if (!held_.empty()) {
    // The held bytes come to rest within this part's first few bytes, except
    // in a run of lead bytes, which is held on until it ends.
    // The held bytes are at rest nowhere but at their start, so each new
    // byte's end is the only place to look.
    std::size_t taken = 0;
    bool atRest = false;
    while (taken < bytes.size() && !atRest) {
      held_.push_back(bytes[taken++]);
      atRest = PrefixAtRest(held_, partsCodePage_, held_.size() - 1) == held_.size();
    }
    if (!atRest) return;
    WritePiece(held_);
    held_.clear();
    bytes.remove_prefix(taken);
  }
  const std::size_t atRest = PrefixAtRest(bytes, partsCodePage_);
  WritePiece(bytes.substr(0, atRest));
  held_.assign(bytes.substr(atRest));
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
  WritePiece(held_);
  held_.clear();
  if (unfinishedUnit_ != 0) writer_.WriteLinePart(TextView(&unfinishedUnit_, 1));
  unfinishedUnit_ = 0;
  writer_.EndLine();
  return SourceStep::Continue;
}

void Reporter::Finish() {
  if (countOnly_) writer_.WriteLine({matchCount_, u" matches"});
}

}  // namespace tarnwick
