// The search driver: the frame of a run and the test of each line.
//
// It owns the entry point and the command line (options, the pattern, file
// patterns, the usage text and the count line), the failure rule that turns
// an error into a report and exit status 1, and the line test: the pattern
// compiled by the regex engine, the text every match must hold (so that most
// lines need no engine at all), and the report of qualifying lines under
// their file headers.
//
// It does not read input: a source (src/sources) delivers lines to it through
// the LineChecker interface.
#pragma once

#include "driver/command_line.h"
#include "driver/line_test.h"
#include "driver/pattern_matcher.h"
#include "driver/required_text.h"
#include "driver/required_text_scanner.h"
#include "driver/run.h"
