// ASCII case folding for -i: A to Z become a to z, nothing else changes, so
// the text keeps its length and every offset into it stays valid. The one
// fold of the program: patterns, lines and the prefilter's literals all
// fold through here.
#pragma once

#include "platform/text.h"

namespace tarnwick {

// The code unit (a byte or a UTF-16 code unit) with A to Z made a to z.
template <typename Unit>
constexpr Unit FoldedUnit(Unit unit) {
  return unit >= Unit('A') && unit <= Unit('Z') ? static_cast<Unit>(unit + 32) : unit;
}

// The capital of a small ASCII letter; any other byte as it is.
constexpr char CapitalOf(char unit) {
  return unit >= 'a' && unit <= 'z' ? static_cast<char>(unit - 32) : unit;
}

Text FoldCase(TextView text);
void FoldCaseInPlace(Text& text);

}  // namespace tarnwick
