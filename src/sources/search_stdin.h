// The source of lines when no file pattern is given: standard input, under
// the name "stdin".
#pragma once

#include "common/line_checker.h"
#include "common/run_state.h"
#include "common/search_path.h"
#include "common/stdout_writer.h"
#include "platform/platform.h"

namespace tarnwick {

// Reads `input` to its end (or to a 0x1A at the start of a line), handing
// every line to `checker`. Output waiting in `writer` is handed over before
// every read that may wait. On the fast path, runs of plain lines go over as
// blocks of bytes.
void SearchStdin(RunState& state, LineChecker& checker, platform::ByteStream& input,
                 StdoutWriter& writer, SearchPath path);

}  // namespace tarnwick
