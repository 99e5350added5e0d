// The source of lines when file patterns are given: every file that each
// pattern names, in command-line order, each decoded and split whole.
#pragma once

#include "common/line_checker.h"
#include "common/run_state.h"
#include "common/search_path.h"

namespace tarnwick {

// Searches every file of every file pattern: streamed in blocks on the fast
// path, read and decoded whole on the straightforward one.
void SearchFiles(RunState& state, LineChecker& checker, SearchPath path);

}  // namespace tarnwick
