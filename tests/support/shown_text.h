// Text for a failure message: ASCII as it is, every other UTF-16 unit as
// \uXXXX, so that an unpaired surrogate or a line separator shows too.
#pragma once

#include <cstdio>
#include <string>

#include "platform/text.h"

namespace tarnwick::testing {

inline std::string Shown(TextView text) {
  std::string shown;
  for (const char16_t unit : text) {
    if (unit >= 0x20 && unit < 0x7F) {
      shown += static_cast<char>(unit);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(unit));
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace tarnwick::testing
