// The source of lines when file patterns are given: every file that each
// pattern names, in command-line order, each decoded and split whole.
#pragma once

#include "common/line_checker.h"
#include "common/run_state.h"

namespace tarnwick {

void SearchFiles(RunState& state, LineChecker& checker);

}  // namespace tarnwick
