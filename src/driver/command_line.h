// The command line: options, the pattern and the file patterns, and the
// usage text written for no arguments or an unrecognised option.
#pragma once

#include <vector>

#include "common/run_request.h"
#include "common/stdout_writer.h"
#include "platform/text.h"

namespace tarnwick {

// Writes the eight lines of the usage text.
void ShowUsage(StdoutWriter& writer);

// Drops empty arguments: they are neither options, nor the pattern, nor file
// patterns.
std::vector<Text> NonEmptyArguments(std::vector<Text> arguments);

// Classifies every argument into `request`, in order: an argument of two or more
// code units that starts with "-" is an option named by its second code unit
// (an unknown one writes the usage text and the run goes on); the first other
// argument is the pattern; the rest are file patterns.
void ClassifyArguments(const std::vector<Text>& arguments, RunRequest& request, StdoutWriter& writer);

}  // namespace tarnwick
