// The frame of a run: the command line, one source of lines, the count line,
// and the failure rule that turns any error into a report and exit status 1.
#pragma once

#include <vector>

#include "common/search_path.h"
#include "common/stdout_writer.h"
#include "common/text.h"
#include "platform/platform.h"

namespace tarnwick {

// Where a run reads standard input from and writes its output to.
struct RunStreams {
  platform::ByteStream& input;
  StdoutWriter& writer;
};

// Runs the search that `arguments` (those after the program name) ask for.
// Returns the exit status: 0 after a normal end, 1 after an error, reported
// on standard error. Output held by the writer is written out in both cases.
int RunTarnwick(const std::vector<Text>& arguments, const RunStreams& streams,
                SearchPath path = SearchPath::Fast);

}  // namespace tarnwick
