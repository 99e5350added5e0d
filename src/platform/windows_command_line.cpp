/*
 * Walks the line once with a single index: each round skips what stands between arguments, gathers
 * one argument, and keeps it unless it is the first.
 */
#include "platform/windows_command_line.h"

namespace tarnwick::platform {

namespace {

bool IsSeparator(char16_t unit) { return unit >= 0x0001 && unit <= 0x0020; }

}  // namespace

std::vector<Text> SplitWindowsCommandLine(TextView line) {
  std::vector<Text> arguments;
  std::size_t i = 0;
  bool programName = true;
  for (;;) {
    for (;;) {
      while (i < line.size() && IsSeparator(line[i])) ++i;
      if (i + 1 < line.size() && line[i] == u'"' && line[i + 1] == u'"') {
        i += 2;
        continue;
      }
      break;
    }
    if (i >= line.size()) break;
    Text argument;
    bool quoted = false;
    for (; i < line.size(); ++i) {
      const char16_t unit = line[i];
      // Quotation marks toggle in the middle of an argument too and leave nothing behind: `p x"y
      // z"w` gives the one argument `xy zw`.
      if (unit == u'"') {
        quoted = !quoted;
      } else if (!quoted && IsSeparator(unit)) {
        break;
      } else {
        argument.push_back(unit);
      }
    }
    // Only a lone quotation mark at the very end can give an empty argument.
    if (argument.empty()) break;
    if (programName) {
      programName = false;
    } else {
      arguments.push_back(std::move(argument));
    }
  }
  return arguments;
}

}  // namespace tarnwick::platform
