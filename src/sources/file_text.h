// A file's bytes as lines of text: the byte-order mark decides the decoding,
// then the text is split at its line ends.
#pragma once

#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/platform.h"

namespace tarnwick {

// The directory part of a file pattern: up to and including its last
// directory separator; empty when it has none. Used exactly as typed.
Text ExtractDirectoryPart(TextView filePattern);

// Decodes a file's bytes by their byte-order mark: EF BB BF strict UTF-8
// (EEncodingError for any ill-formed sequence), FF FE UTF-16 little-endian,
// FE FF big-endian (code units unchecked, an odd last byte dropped, a single
// byte after the mark an EEncodingError); without a mark, the system code
// page, which never fails.
Text DecodeText(std::string_view bytes);

// Splits text at CR, LF and CR LF; LF CR is two line ends. A line end at the
// very end gives no further line; the empty text gives no lines.
std::vector<Text> SplitLines(TextView text);

// EFOpenError for a file that could not be opened, naming it by its full path.
[[noreturn]] void RaiseFileOpenError(TextView sourceName, const platform::FileOpening& opening);

// EEncodingError: the file's bytes cannot be converted to text.
[[noreturn]] void RaiseEncodingError();

// Opens the file by its source name, reads it to its end, decodes and splits
// it, and closes it before returning (also when it fails). EFOpenError when it
// cannot be opened; EInOutError when a read fails after the open.
std::vector<Text> LoadTextLines(TextView sourceName);

}  // namespace tarnwick
