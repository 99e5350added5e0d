// Splitting a Windows command line (one string, as GetCommandLineW gives it)
// into arguments. Portable on purpose: the Windows backend calls it, and its
// rules are tested on every platform.
//
// Separators are U+0001..U+0020. Before each argument, separators and pairs of
// double quotation marks are skipped alternately, so a quoted empty argument
// vanishes. An argument runs to the first separator outside quotation marks; a
// quotation mark opens a stretch that runs to the next one or to the end, both
// marks removed. There is no escape: a backslash is an ordinary character,
// also before a quotation mark. The first argument (the program name) is
// skipped, and splitting ends at the first argument that comes out empty.
#pragma once

#include <vector>

#include "platform/text.h"

namespace tarnwick::platform {

std::vector<Text> SplitWindowsCommandLine(TextView commandLine);

}  // namespace tarnwick::platform
