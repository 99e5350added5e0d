// ASCII case folding for -i: A to Z become a to z, nothing else changes, so
// the text keeps its length and every offset into it stays valid.
#pragma once

#include "common/text.h"

namespace tarnwick {

Text FoldCase(TextView text);
void FoldCaseInPlace(Text& text);

}  // namespace tarnwick
