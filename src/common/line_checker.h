// The one interface between the sources of lines and the line test: a source
// hands every line it reads, in order, with the name of its source.
#pragma once

#include "common/text.h"

namespace tarnwick {

class LineChecker {
 public:
  virtual ~LineChecker() = default;
  // Tests `line` and reports it if it qualifies. `line` is both the text that
  // is tested and the text that is written.
  virtual void CheckLine(TextView line, TextView sourceName) = 0;
};

}  // namespace tarnwick
