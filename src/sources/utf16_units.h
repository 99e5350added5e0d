// UTF-16 code units from the bytes of a UTF-16 file.
#pragma once

#include <string_view>

#include "platform/text.h"

namespace tarnwick {

// Appends the code units that `bytes` hold in the given byte order to
// `text`, as they are: unpaired surrogates stay. An odd last byte forms no
// code unit and is left out; the caller decides what becomes of it.
void AppendUtf16Units(std::string_view bytes, bool bigEndian, Text& text);

}  // namespace tarnwick
