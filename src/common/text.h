// Text as the program sees it: a sequence of UTF-16 code units, compared code
// unit by code unit. Names, patterns and lines are all texts.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

using Text = std::u16string;
using TextView = std::u16string_view;

// An ASCII literal as a text, for the program's own fixed strings.
Text AsciiText(std::string_view ascii);

}  // namespace tarnwick
