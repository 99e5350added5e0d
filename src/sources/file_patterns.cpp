/*
 * Walks each pattern's directory listing and hands every match to the callback as soon as it is
 * found, so no list of names is built first.
 */
#include "sources/file_patterns.h"

#include "platform/platform.h"

namespace tarnwick {

Text ExtractDirectoryPart(TextView filePattern) {
  const std::size_t separator = filePattern.find_last_of(platform::DirectoryPartEnds());
  return Text(separator == TextView::npos ? TextView() : filePattern.substr(0, separator + 1));
}

void ForEachFile(const std::vector<Text>& filePatterns,
                 const std::function<void(TextView fileName, platform::EntryKind kind)>& searchFile) {
  Text fileName;
  for (const Text& filePattern : filePatterns) {
    const Text directoryPart = ExtractDirectoryPart(filePattern);
    platform::DirectoryListing listing;
    platform::FindData entry;
    if (!listing.FindFirst(filePattern, entry)) continue;
    do {
      // In a do-while, continue jumps to the FindNext condition, so a directory passed over still
      // moves the listing on.
      if ((entry.attributes & platform::kFileAttributeDirectory) != 0) continue;
      fileName = directoryPart + entry.name;
      searchFile(fileName, entry.kind);
    } while (listing.FindNext(entry));
  }
}

}  // namespace tarnwick
