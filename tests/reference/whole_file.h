// The reference's way of reading a file: whole, then decoded by its
// byte-order mark, then split into lines.
#pragma once

#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tarnwick::reference {

// Decodes a file's bytes by their byte-order mark: EF BB BF strict UTF-8
// (EEncodingError for any ill-formed sequence), FF FE UTF-16 little-endian,
// FE FF big-endian (code units unchecked, an odd last byte dropped, a single
// byte after the mark an EEncodingError); without a mark, the system code
// page, which never fails.
Text DecodeText(std::string_view bytes);

// Opens the file by its source name, reads it to its end, decodes and splits
// it, and closes it before returning (also when it fails). EFOpenError when it
// cannot be opened; EInOutError when a read fails after the open.
std::vector<Text> LoadTextLines(TextView sourceName);

}  // namespace tarnwick::reference
