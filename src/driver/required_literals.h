// The ASCII literals that every match of a pattern must contain.
//
// A line that contains none of them cannot hold a match, so the regex engine
// need not run on it, and its bytes need not even be decoded: an ASCII
// character of a decoded line always comes from the same byte of the raw line,
// whatever else the line holds. The analysis is deliberately conservative: it
// reads only the top level of the pattern (groups, classes and escapes with
// letters break a literal), and gives up on anything that could change how
// the rest of the pattern reads (option settings, verbs, \Q...\E, comments).
// Giving up only costs speed; a literal that is not really required would
// cost correctness, and the tests compare against the engine on every line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"

namespace tarnwick {

// One literal per top-level alternative: a line that can match contains at
// least one of them. Nothing when no such set can be given.
std::optional<std::vector<std::string>> RequiredLiterals(TextView pattern);

}  // namespace tarnwick
