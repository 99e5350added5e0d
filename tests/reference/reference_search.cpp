#include "reference/reference_search.h"

#include <pcre.h>

#include "common/fold_case.h"
#include "reference/input_lines.h"
#include "reference/whole_file.h"
#include "search/reporter.h"
#include "sources/stdin_source.h"

namespace tarnwick::reference {

std::int32_t CountMatches(PatternMatcher& matcher, TextView text) {
  std::int32_t count = 0;
  int start = 0;
  int options = PCRE_NOTEMPTY;
  for (;;) {
    if (matcher.Search(text, start, options) <= 0) return count;
    ++count;
    const int end = matcher.Offsets()[1];
    // A match that ends where the search began (possible only with \K inside
    // a lookahead) would be found again and again: it is counted once and
    // ends the count.
    if (end <= start) return count;
    start = end;
    // The text was validated by the first search.
    options = PCRE_NOTEMPTY | PCRE_NO_UTF16_CHECK;
  }
}

void ReferenceSearch::Begin(const RunRequest& request, Reporter& reporter, StdoutWriter&) {
  request_ = &request;
  reporter_ = &reporter;
  pattern_ = request.CaseInsensitive ? FoldCase(request.Pattern) : request.Pattern;
}

void ReferenceSearch::CheckLine(TextView line) {
  // A matcher of its own for every line, every match counted.
  PatternMatcher matcher(pattern_);
  matcher.RaisePatternError();
  const Text searched = request_->CaseInsensitive ? FoldCase(line) : Text(line);
  const bool matched = CountMatches(matcher, searched) > 0;
  if (matched != request_->Inverse) reporter_->Report(line);
}

void ReferenceSearch::SearchFile(TextView fileName) {
  const std::vector<Text> lines = LoadTextLines(fileName);
  reporter_->BeginSource(fileName);
  for (const Text& line : lines) CheckLine(line);
}

void ReferenceSearch::SearchStdin(const RunStreams& streams) {
  StdoutWriter& writer = streams.writer;
  InputLines lines(streams.input, [&writer] { writer.Flush(); });
  reporter_->BeginSource(kStdinName);
  while (const std::optional<std::string> line = lines.Next()) {
    CheckLine(platform::MultiByteToWideChar(lines.InputCodePage(), *line));
  }
}

}  // namespace tarnwick::reference
