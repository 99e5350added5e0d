// The common layer: what every other part of the program shares.
//
// It owns the record of a run (RunState), text and its ASCII case folding,
// the one writer of standard output (StdoutWriter) with its rules for
// buffering and for reporting a failed write at the end of its line, the
// error kinds that end a run and the report written for them, and the
// interface through which sources hand lines to the line test.
//
// It knows nothing of patterns, files or standard input, and talks to the
// operating system only through src/platform.
#pragma once

#include "common/errors.h"
#include "common/failure_report.h"
#include "common/fold_case.h"
#include "common/line_checker.h"
#include "common/run_state.h"
#include "common/search_path.h"
#include "common/stdout_writer.h"
#include "common/text.h"
