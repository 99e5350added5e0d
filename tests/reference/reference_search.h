// The straightforward search, kept as the reference that the program's own
// search is compared with: every file read and decoded whole, standard input
// read a byte at a time and decoded line by line, every line searched with a
// freshly compiled pattern and all its matches counted, no prefilter and no
// byte shortcut. It reports through the same Reporter as the program, so that
// a comparison of the two tests the search alone.
//
// It goes through every line, also after a source can no longer change the
// output: the reporter writes nothing for it then.
#pragma once

#include <cstdint>

#include "driver/run.h"
#include "search/pattern_matcher.h"

namespace tarnwick::reference {

class ReferenceSearch final : public SearchMethod {
 public:
  void Begin(const RunRequest& request, Reporter& reporter, StdoutWriter& writer) override;
  void SearchFile(TextView fileName) override;
  void SearchStdin(const RunStreams& streams) override;

 private:
  void CheckLine(TextView line);

  const RunRequest* request_ = nullptr;
  Reporter* reporter_ = nullptr;
  Text pattern_;
};

// The number of non-empty, non-overlapping matches in `text`, each search
// starting where the last match ended.
std::int32_t CountMatches(PatternMatcher& matcher, TextView text);

}  // namespace tarnwick::reference
