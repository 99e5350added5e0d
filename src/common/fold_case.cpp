#include "common/fold_case.h"

namespace tarnwick {

void FoldCaseInPlace(Text& text) {
  for (char16_t& unit : text) {
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 32);
  }
}

Text FoldCase(TextView text) {
  Text folded(text);
  FoldCaseInPlace(folded);
  return folded;
}

}  // namespace tarnwick
