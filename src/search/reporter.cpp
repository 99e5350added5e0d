#include "search/reporter.h"

#include <limits>

#include "common/errors.h"

namespace tarnwick {

namespace {

constexpr auto kMostCounted = std::numeric_limits<std::int32_t>::max();

}  // namespace

Reporter::Reporter(const RunRequest& request, StdoutWriter& writer, ReportScope scope)
    : writer_(writer), scope_(scope), listFileNames_(request.ListFileNames), countOnly_(request.CountOnly) {}

void Reporter::BeginSource(TextView name) {
  sourceName_ = name;
  linesReported_ = 0;
  // One header per run of qualifying lines from the same source: sources
  // without a qualifying line leave the last header name alone, so a source
  // searched again after them goes on under its header. A part of the run
  // knows nothing of the headers before it.
  headerShown_ = scope_ == ReportScope::WholeRun && lastShownName_ == name;
}

ReportStep Reporter::ShowHeader() {
  if (!headerShown_) {
    if (scope_ == ReportScope::WholeRun) writer_.WriteLine({u"File: ", sourceName_});
    lastShownName_ = sourceName_;
    headerShown_ = true;
  }
  return listFileNames_ ? ReportStep::Stop : ReportStep::Continue;
}

bool Reporter::CanWithhold(std::size_t lines) const {
  // Enough for the output of many blocks of short lines; a source with more
  // to withhold makes sure of its end first instead.
  constexpr std::size_t kWithheldOutputBound = 1 << 20;
  return writer_.WithheldSize() <= kWithheldOutputBound &&
         lines <= static_cast<std::size_t>(kMostCounted - matchCount_);
}

// Every qualifying line passes here first, also under -l, where the first
// ends the source.
ReportStep Reporter::Qualify(std::size_t lines) {
  linesReported_ += lines;
  return ShowHeader();
}

void Reporter::Count(std::size_t lines) {
  if (scope_ == ReportScope::PartOfRun) return;
  if (static_cast<std::size_t>(kMostCounted - matchCount_) < lines) {
    matchCount_ = kMostCounted;
    RaiseIntOverflow();
  }
  matchCount_ += static_cast<std::int32_t>(lines);
}

ReportStep Reporter::Report(TextView line) {
  if (Qualify(1) == ReportStep::Stop) return ReportStep::Stop;
  if (countOnly_) {
    Count(1);
  } else {
    writer_.WriteLine({line});
  }
  return ReportStep::Continue;
}

ReportStep Reporter::Report(EncodedText line) {
  if (Qualify(1) == ReportStep::Stop) return ReportStep::Stop;
  if (countOnly_) {
    Count(1);
  } else if (WritesAsItsOwnBytes(line, writer_.OutputCodePage())) {
    writer_.WriteEncodedLine(line.bytes);
  } else {
    decoded_.clear();
    platform::AppendMultiByteAsWide(line.codePage, line.bytes, decoded_);
    writer_.WriteLine({TextView(decoded_)});
  }
  return ReportStep::Continue;
}

ReportStep Reporter::ReportCount(std::size_t count) {
  if (count == 0) return ReportStep::Continue;
  if (Qualify(count) == ReportStep::Stop) return ReportStep::Stop;
  if (countOnly_) Count(count);
  return ReportStep::Continue;
}

void Reporter::ReportEncodedLines(std::string_view lines) {
  if (lines.empty()) return;
  ShowHeader();
  writer_.WriteEncodedLines(lines);
}

void Reporter::BeginLine(const UnitText<char>& bytes) {
  Qualify(1);
  byteParts_.emplace(bytes);
}

void Reporter::BeginLine(const UnitText<char16_t>&) {
  Qualify(1);
  textParts_ = PartDecoder<char16_t>(UnitText<char16_t>());
}

// Every run decodes alone as it would within the whole line, and a
// well-formed run is its own encoding whether or not the rest of the line
// is.
void Reporter::WriteRun(std::string_view bytes) {
  const EncodedText run{bytes, byteParts_->Units().CodePage()};
  if (WritesAsItsOwnBytes(run, writer_.OutputCodePage())) {
    writer_.WriteEncodedLinePart(bytes);
  } else {
    decoded_.clear();
    platform::AppendMultiByteAsWide(run.codePage, run.bytes, decoded_);
    writer_.WriteLinePart(TextView(decoded_));
  }
}

void Reporter::WriteLinePart(std::string_view part) {
  byteParts_->Add(part, [this](std::string_view run) { WriteRun(run); });
}

void Reporter::WriteLinePart(TextView part) {
  textParts_.Add(part, [this](TextView run) { writer_.WriteLinePart(run); });
}

ReportStep Reporter::EndLine() {
  if (byteParts_) byteParts_->Finish([this](std::string_view run) { WriteRun(run); });
  textParts_.Finish([this](TextView run) { writer_.WriteLinePart(run); });
  writer_.EndLine();
  return ReportStep::Continue;
}

void Reporter::Finish() {
  if (countOnly_ && scope_ == ReportScope::WholeRun) writer_.WriteLine({matchCount_, u" matches"});
}

}  // namespace tarnwick
