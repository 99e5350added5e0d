/*
 * Widens each char to one code unit, which suits only ASCII.
 */
#include "common/text.h"

namespace tarnwick {

Text AsciiText(std::string_view ascii) {
  return Text(ascii.begin(), ascii.end());
}

}  // namespace tarnwick
