// The source of lines when no file pattern is given: standard input, under
// the name "stdin".
#pragma once

#include "common/line_checker.h"
#include "common/stdout_writer.h"
#include "platform/platform.h"

namespace tarnwick {

// Reads `input` to its end (or to a 0x1A at the start of a line), handing
// every line to `checker` as bytes in the input's code page; runs of plain
// lines go over as blocks, and a line longer than a read block in parts,
// where the checker takes it so. Output waiting in `writer` is handed over before
// every read that may wait. Once the checker says Stop, the rest is still
// read, so that a failed read is still reported and a seekable input is
// still left just after its end mark, but no longer handed over.
void SearchStdin(platform::ByteStream& input, StdoutWriter& writer, LineChecker& checker);

// The name standard input is searched and reported under.
inline constexpr TextView kStdinName = u"stdin";

}  // namespace tarnwick
