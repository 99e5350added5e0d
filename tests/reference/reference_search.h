// The straightforward search, kept as the reference that the program's own
// search is compared with: every file read and decoded whole, standard input
// decoded line by line, every line searched with a freshly compiled pattern
// and all its matches counted, no prefilter and no byte shortcut. It reports
// through the same Reporter as the program, so that a comparison of the two
// tests the search alone.
//
// It goes through every line, also after the checker said Stop: the reporter
// writes nothing for a source that can no longer change the output.
#pragma once

#include "driver/run.h"

namespace tarnwick::reference {

class ReferenceSearch final : public SearchMethod {
 public:
  std::unique_ptr<LineChecker> MakeChecker(const RunRequest& request, Reporter& reporter) override;
  void SearchFile(TextView fileName, LineChecker& checker) override;
  void SearchStdin(platform::ByteStream& input, StdoutWriter& writer, LineChecker& checker) override;
};

}  // namespace tarnwick::reference
