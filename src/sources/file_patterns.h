// The files that wildcard file patterns name.
#pragma once

#include <functional>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

// The directory part of a file pattern: up to and including its last
// directory separator; empty when it has none. Used exactly as typed.
Text ExtractDirectoryPart(TextView filePattern);

// Calls `searchFile` with the name of every file of every pattern, in
// command-line order (a file named twice comes twice): the pattern's
// directory part as typed, then the entry's name; and with what the listing
// told of its kind. Directories are passed over; a pattern that finds
// nothing, or whose directory cannot be listed, contributes nothing and says
// nothing.
void ForEachFile(const std::vector<Text>& filePatterns,
                 const std::function<void(TextView fileName, platform::EntryKind kind)>& searchFile);

}  // namespace tarnwick
