// The common layer: what every layer above it shares.
//
// It owns what the command line asks of a run (RunRequest), the one ASCII
// case fold, the one line splitter (LineEnds), the one writer of standard
// output (StdoutWriter) with its rules for buffering, for withholding the
// output of a source until it is known to be sound, and for reporting a
// failed write at the end of its line, the errors that end a run (raised in
// one place, each by its own call site) and the report written for them, the
// interface between the sources and the search (ByteSource: bytes, and what
// is fixed about them when a source is opened), the UTF-16 byte swapper, how
// a thread is started (a value that a test can replace), and the one
// decision whether a line's bytes may be handled as bytes in its code page
// (byte_shortcuts.h).
//
// It knows nothing of patterns, files, standard input or how lines are
// tested, and talks to the operating system only through src/platform.
#pragma once

#include "common/byte_shortcuts.h"
#include "common/byte_source.h"
#include "common/errors.h"
#include "common/failure_report.h"
#include "common/fold_case.h"
#include "common/line_ends.h"
#include "common/run_request.h"
#include "common/stdout_writer.h"
#include "common/thread_start.h"
#include "common/utf16_units.h"
