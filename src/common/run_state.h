// The one record of a run: the options, the pattern, the file patterns, the
// source being searched, the match count and the last file header shown.
#pragma once

#include <cstdint>
#include <vector>

#include "common/text.h"

namespace tarnwick {

struct RunState {
  bool CaseInsensitive = false;  // -i
  bool CountLines = false;       // -c
  bool ListFileNames = false;    // -l
  bool Inverse = false;          // -v
  // Empty until the first argument that is neither empty nor an option;
  // never changes after that.
  Text Pattern;
  // The remaining non-option arguments, in command-line order, duplicates kept.
  std::vector<Text> FilePatterns;
  // The name of the source whose lines are being tested.
  Text SourceName;
  // Lines counted under -c; never passes 2,147,483,647.
  std::int32_t MatchCount = 0;
  // The name in the last file header written; empty until the first header.
  Text LastShownName;
};

}  // namespace tarnwick
