#include "reference/reference_search.h"

#include "common/fold_case.h"
#include "common/line_ends.h"
#include "reference/whole_file.h"
#include "search/pattern_matcher.h"
#include "search/reporter.h"
#include "sources/stdin_reader.h"
#include "sources/stdin_source.h"

namespace tarnwick::reference {

namespace {

class ReferenceChecker final : public LineChecker {
 public:
  ReferenceChecker(const RunRequest& request, Reporter& reporter)
      : request_(request),
        pattern_(request.CaseInsensitive ? FoldCase(request.Pattern) : request.Pattern),
        reporter_(reporter) {}

  SourceStep CheckLine(TextView line, TextView sourceName) override {
    // A matcher of its own for every line, every match counted.
    PatternMatcher matcher(pattern_);
    const Text searched = request_.CaseInsensitive ? FoldCase(line) : Text(line);
    const bool matched = matcher.CountMatches(searched) > 0;
    if (matched == request_.Inverse) return SourceStep::Continue;
    return reporter_.Report(line, sourceName);
  }

  SourceStep CheckLine(EncodedText line, TextView sourceName) override {
    return CheckLine(TextView(platform::MultiByteToWideChar(line.codePage, line.bytes)), sourceName);
  }

  SourceStep CheckLines(TextView lines, TextView sourceName) override {
    SourceStep step = SourceStep::Continue;
    ForEachLine(lines, [&](TextView line) {
      step = CheckLine(line, sourceName);
      return true;
    });
    return step;
  }

  SourceStep CheckLines(EncodedText lines, TextView sourceName) override {
    SourceStep step = SourceStep::Continue;
    ForEachLine(lines.bytes, [&](std::string_view line) {
      step = CheckLine(EncodedText{line, lines.codePage}, sourceName);
      return true;
    });
    return step;
  }

 private:
  const RunRequest& request_;
  const Text pattern_;
  Reporter& reporter_;
};

}  // namespace

std::unique_ptr<LineChecker> ReferenceSearch::MakeChecker(const RunRequest& request, Reporter& reporter) {
  return std::make_unique<ReferenceChecker>(request, reporter);
}

void ReferenceSearch::SearchFile(TextView fileName, LineChecker& checker) {
  for (const Text& line : LoadTextLines(fileName)) checker.CheckLine(line, fileName);
}

void ReferenceSearch::SearchStdin(platform::ByteStream& input, StdoutWriter& writer, LineChecker& checker) {
  StdinReader reader(input, [&writer] { writer.Flush(); });
  Text line;
  while (!reader.AtEndOfInput()) {
    reader.ReadInputLine(line);
    checker.CheckLine(line, kStdinName);
  }
}

}  // namespace tarnwick::reference
