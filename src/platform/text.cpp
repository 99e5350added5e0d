/*
 * Widens ASCII to UTF-16 and checks surrogate pairing in one pass.
 */
#include "platform/text.h"

namespace tarnwick {

Text AsciiText(std::string_view ascii) { return Text(ascii.begin(), ascii.end()); }

bool IsWellFormedUtf16(TextView text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsSurrogate(text[i])) continue;
    if (!IsSurrogatePairAt(text, i)) return false;
    // Skips the low half, which by itself would be rejected as unpaired.
    ++i;
  }
  return true;
}

}  // namespace tarnwick
