// What the command line asks of a run: the options, the pattern and the file
// patterns. Filled in once by the command line and only read after that.
#pragma once

#include <vector>

#include "platform/text.h"

namespace tarnwick {

struct RunRequest {
  bool CaseInsensitive = false;  // -i
  bool CountOnly = false;        // -c: count the qualifying lines instead of writing them
  bool ListFileNames = false;    // -l
  bool Inverse = false;          // -v
  // Empty until the first argument that is neither empty nor an option;
  // never changes after that.
  Text Pattern;
  // The remaining non-option arguments, in command-line order, duplicates kept.
  std::vector<Text> FilePatterns;
};

}  // namespace tarnwick
