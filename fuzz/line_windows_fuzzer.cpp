// A line searched in windows against HasMatch on the whole line: the
// pattern, the line (UTF-16, unpaired surrogates and all), the window size,
// the sizes of the parts the line arrives in, -i folding and what is known
// of the line's UTF-16 form all come from the input. The two answers must be
// the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/fold_case.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "search/line_windows.h"
#include "search/pattern_matcher.h"

namespace {

using tarnwick::LineWindows;
using tarnwick::PatternMatcher;
using tarnwick::Text;
namespace utf8 = tarnwick::platform::utf8;

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "line_windows_fuzzer: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t window = input.ConsumeIntegralInRange<std::size_t>(1, 12);
  const bool folded = input.ConsumeBool();
  const bool claimWellFormed = input.ConsumeBool();
  std::vector<std::size_t> parts;
  for (int i = 0, count = input.ConsumeIntegralInRange<int>(1, 4); i < count; ++i) {
    parts.push_back(input.ConsumeIntegralInRange<std::size_t>(0, 9));
  }
  parts.push_back(input.ConsumeIntegralInRange<std::size_t>(1, 9));
  Text pattern;
  utf8::Decode(input.ConsumeRandomLengthString(120), utf8::IllFormed::Replace, pattern);
  Text line;
  while (input.remaining_bytes() >= 2 && line.size() < 2000) {
    line += static_cast<char16_t>(input.ConsumeIntegral<std::uint16_t>());
  }
  if (folded) {
    tarnwick::FoldCaseInPlace(pattern);
    tarnwick::FoldCaseInPlace(line);
  }

  PatternMatcher matcher(pattern);
  if (!LineWindows::CanSearchInWindows(matcher)) return 0;
  const bool whole = matcher.HasMatch(line);
  const PatternMatcher::Utf16 validity = claimWellFormed && tarnwick::IsWellFormedUtf16(line)
                                             ? PatternMatcher::Utf16::WellFormed
                                             : PatternMatcher::Utf16::Unchecked;
  LineWindows windows(matcher, window);
  windows.Begin(validity);
  LineWindows::Outcome early = LineWindows::Outcome::NeedMore;
  std::size_t at = 0;
  for (std::size_t part = 0; at < line.size(); ++part) {
    const std::size_t take = std::min(parts[part % parts.size()], line.size() - at);
    const LineWindows::Outcome outcome = windows.Add(tarnwick::TextView(line).substr(at, take));
    at += take;
    if (early == LineWindows::Outcome::NeedMore) early = outcome;
    Check(outcome == early, "an answer changed");
  }
  const bool windowed = windows.End();
  Check(early == LineWindows::Outcome::NeedMore || windowed == (early == LineWindows::Outcome::Match),
        "End() differs from the early answer");
  Check(windowed == whole, "the windows' answer differs from the whole line's");
  return 0;
}
