/*
 * Folds UTF-16 text unit by unit through FoldedUnit, in place or into a copy.
 */
#include "common/fold_case.h"

namespace tarnwick {

void FoldCaseInPlace(Text& text) {
  for (char16_t& unit : text) unit = FoldedUnit(unit);
}

Text FoldCase(TextView text) {
  Text folded(text);
  FoldCaseInPlace(folded);
  return folded;
}

}  // namespace tarnwick
