/*
 * Sorts the command line's arguments into a RunRequest in one pass, so options may stand before,
 * between or after the patterns. NonEmptyArguments belongs before ClassifyArguments: an empty
 * argument after the pattern would otherwise become a file pattern.
 */
#include "driver/command_line.h"

#include <algorithm>

namespace tarnwick {

void ShowUsage(StdoutWriter& writer) {
  writer.WriteLine({u"Tarnwick.exe"});
  writer.WriteLine({u"Copyright (C) 2026 The Tarnwick developers"});
  writer.WriteLine({u"missing arguments"});
  writer.WriteLine({u" -i -l -c -v pattern filepattern"});
  writer.WriteLine({u" -i : case insensitive"});
  writer.WriteLine({u" -l : list filenames only"});
  writer.WriteLine({u" -c : count lines"});
  writer.WriteLine({u" -v : inverse - show only non-mathing lines"});
}

std::vector<Text> NonEmptyArguments(std::vector<Text> arguments) {
  arguments.erase(std::remove_if(arguments.begin(), arguments.end(),
                                 [](const Text& argument) { return argument.empty(); }),
                  arguments.end());
  return arguments;
}

void ClassifyArguments(const std::vector<Text>& arguments, RunRequest& request, StdoutWriter& writer) {
  for (const Text& argument : arguments) {
    // A lone "-" is too short for an option and becomes the pattern or a file pattern.
    if (argument.size() >= 2 && argument[0] == u'-') {
      // Only the second code unit counts, so -count is -c and -cv is -c.
      switch (argument[1]) {
        case u'c': request.CountOnly = true; break;
        case u'i': request.CaseInsensitive = true; break;
        case u'l': request.ListFileNames = true; break;
        case u'v': request.Inverse = true; break;
        // The loop goes on after an unknown option, so -x -y shows the usage twice.
        default: ShowUsage(writer); break;
      }
    } else if (request.Pattern.empty()) {
      request.Pattern = argument;
    } else {
      request.FilePatterns.push_back(argument);
    }
  }
}

}  // namespace tarnwick
