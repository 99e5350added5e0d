// FindFirstFileW / FindNextFileW over a POSIX directory: the entries of the
// pattern's directory whose names match its last component, yielded in
// ascending byte order of their names so that every run is repeatable.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/wildcard.h"

namespace tarnwick::platform {

struct DirectoryListing::State {
  struct Entry {
    std::string name;
    // What readdir said the entry is (or, for a plain name, the look at it
    // without following links); a link or an unknown kind is looked at
    // again (following links) when it comes up.
    unsigned char type;
    bool operator<(const Entry& other) const { return name < other.name; }
  };
  int directory = -1;          // descriptor of the listed directory
  std::vector<Entry> entries;  // matching entries, sorted by name
  std::size_t next = 0;

  ~State() {
    if (directory >= 0) close(directory);
  }
};

namespace {

// What readdir's type, or a look at the entry, tells of it. Directories are
// told by following links, so that a link to a directory is passed over like
// the directory; a dangling link is a file of unknown kind.
void Describe(int directory, const std::string& name, unsigned char type, FindData& entry) {
  entry.attributes = type == DT_DIR ? kFileAttributeDirectory : 0;
  switch (type) {
    case DT_REG: entry.kind = EntryKind::RegularFile; return;
    case DT_FIFO:
    case DT_SOCK:
    case DT_CHR:
    case DT_BLK: entry.kind = EntryKind::Other; return;
    case DT_DIR: entry.kind = EntryKind::Unknown; return;
    default: break;
  }
  entry.kind = EntryKind::Unknown;
  struct stat status;
  if (fstatat(directory, name.c_str(), &status, 0) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    entry.attributes = kFileAttributeDirectory;
  } else {
    entry.kind = S_ISREG(status.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
  }
}

}  // namespace

// Backslash and colon are ordinary characters of a name here.
TextView DirectoryPartEnds() { return u"/"; }

DirectoryListing::DirectoryListing() = default;
DirectoryListing::~DirectoryListing() = default;

bool DirectoryListing::FindFirst(TextView filePattern, FindData& entry) {
  state_.reset();
  const std::size_t slash = filePattern.rfind(u'/');
  const TextView directoryPart = slash == TextView::npos ? TextView() : filePattern.substr(0, slash + 1);
  const TextView namePart = slash == TextView::npos ? filePattern : filePattern.substr(slash + 1);
  if (namePart.empty()) return false;

  std::string directoryBytes = ".";
  if (!directoryPart.empty()) {
    directoryBytes.clear();
    utf8::Encode(directoryPart, directoryBytes);
  }
  auto state = std::make_unique<State>();
  state->directory = open(directoryBytes.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state->directory < 0) return false;

  if (!HasWildcard(namePart)) {
    // A plain name: the entry exists or it does not. Looked up directly, so
    // that a directory that may be searched but not listed still yields it.
    std::string name;
    utf8::Encode(namePart, name);
    struct stat status;
    if (fstatat(state->directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return false;
    state->entries.push_back({std::move(name), static_cast<unsigned char>(IFTODT(status.st_mode))});
  } else {
    const int listed = dup(state->directory);
    DIR* stream = listed >= 0 ? fdopendir(listed) : nullptr;
    if (stream == nullptr) {
      if (listed >= 0) close(listed);
      return false;
    }
    while (const dirent* found = readdir(stream)) {
      const std::string_view name(found->d_name);
      if (MatchesWildcard(utf8::DecodeName(name), namePart)) {
        state->entries.push_back({std::string(name), found->d_type});
      }
    }
    closedir(stream);
    std::sort(state->entries.begin(), state->entries.end());
  }
  state_ = std::move(state);
  return FindNext(entry);
}

bool DirectoryListing::FindNext(FindData& entry) {
  if (!state_ || state_->next >= state_->entries.size()) return false;
  const State::Entry& found = state_->entries[state_->next++];
  entry.name = utf8::DecodeName(found.name);
  Describe(state_->directory, found.name, found.type, entry);
  return true;
}

}  // namespace tarnwick::platform
