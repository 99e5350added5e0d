// UTF-16 code units from the bytes of a UTF-16 text.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace tarnwick {

// Writes the bytes.size() / 2 code units that `bytes` hold in the given byte
// order to `units`, as they are: unpaired surrogates stay. An odd last byte
// forms no code unit and is left out; the caller decides what becomes of it.
void CopyUtf16Units(std::string_view bytes, bool bigEndian, char16_t* units);

}  // namespace tarnwick
