/*
 * Expands each file pattern in turn and passes the lines of the files found to the checker, by one
 * of two routes. The name in the run state is set before a file is read, since both routes use it.
 */
#include "sources/search_files.h"

#include "platform/platform.h"
#include "sources/file_stream.h"
#include "sources/file_text.h"

namespace tarnwick {

void SearchFiles(RunState& state, LineChecker& checker, SearchPath path) {
  // Declared outside the loops so that its memory serves all files.
  FileReadBuffer buffer;
  for (const Text& filePattern : state.FilePatterns) {
    const Text directoryPart = ExtractDirectoryPart(filePattern);
    platform::DirectoryListing listing;
    platform::FindData entry;
    // A pattern that finds nothing, or whose directory cannot be listed,
    // contributes nothing and says nothing.
    if (!listing.FindFirst(filePattern, entry)) continue;
    do {
      // In a do-while, continue goes to the FindNext test, so the listing still advances.
      if ((entry.attributes & platform::kFileAttributeDirectory) != 0) continue;
      state.SourceName = directoryPart + entry.name;
      if (path == SearchPath::Fast) {
        StreamFileLines(state.SourceName, checker, buffer);
      } else {
        for (const Text& line : LoadTextLines(state.SourceName)) {
          checker.CheckLine(line, state.SourceName);
        }
      }
    } while (listing.FindNext(entry));
  }
}

}  // namespace tarnwick
