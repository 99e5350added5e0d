// The source of lines when no file pattern is given: standard input, under
// the name "stdin".
#pragma once

#include "common/line_checker.h"
#include "common/run_state.h"
#include "common/stdout_writer.h"

namespace tarnwick {

void SearchStdin(RunState& state, LineChecker& checker, StdoutWriter& writer);

}  // namespace tarnwick
