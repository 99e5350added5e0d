// Text as the program sees it: a sequence of UTF-16 code units, compared code
// unit by code unit. Names, patterns and lines are all texts.
//
// It sits at the bottom of the program, in the platform layer, because the
// platform's own interface (names, messages, conversions) speaks in texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

using Text = std::u16string;
using TextView = std::u16string_view;

// An ASCII literal as a text, for the program's own fixed strings.
Text AsciiText(std::string_view ascii);

// --- Surrogates ----------------------------------------------------------------
// A character above U+FFFF takes two code units, a high surrogate followed by
// a low one. A surrogate that does not stand in such a pair is unpaired: text
// from outside (UTF-16 files, names) may hold it, our decoders never make it.

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Whether a surrogate pair starts at `text[at]`.
inline bool IsSurrogatePairAt(TextView text, std::size_t at) {
  return at + 1 < text.size() && IsHighSurrogate(text[at]) && IsLowSurrogate(text[at + 1]);
}

// Whether every surrogate of `text` stands in a pair.
bool IsWellFormedUtf16(TextView text);

}  // namespace tarnwick
