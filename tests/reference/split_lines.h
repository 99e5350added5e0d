// The lines of a text as a list, for the reference and the tests that look
// at lines one by one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/line_ends.h"

namespace tarnwick {

// The lines of `text`, as ForEachLine visits them.
template <typename Char>
std::vector<std::basic_string<Char>> SplitLines(std::basic_string_view<Char> text) {
  std::vector<std::basic_string<Char>> lines;
  ForEachLine(text, [&lines](std::basic_string_view<Char> line) {
    lines.emplace_back(line);
    return true;
  });
  return lines;
}

}  // namespace tarnwick
