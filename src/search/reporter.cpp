#include "search/reporter.h"

#include <limits>

#include "common/byte_shortcuts.h"
#include "common/errors.h"

namespace tarnwick {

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

void Reporter::Finish() {
  if (countOnly_) writer_.WriteLine({matchCount_, u" matches"});
}

}  // namespace tarnwick
