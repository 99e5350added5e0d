// FindFirstFileW / FindNextFileW / FindClose: the system's own listing, with
// its own wildcard matching and its own order of entries.
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

namespace tarnwick::platform {

struct DirectoryListing::State {
  HANDLE handle = INVALID_HANDLE_VALUE;

  ~State() {
    if (handle != INVALID_HANDLE_VALUE) ::FindClose(handle);
  }
};

namespace {

void Take(const WIN32_FIND_DATAW& data, FindData& entry) {
  // The long name as stored in the directory, never the 8.3 alias.
  std::size_t length = 0;
  while (length < MAX_PATH && data.cFileName[length] != L'\0') ++length;
  entry.name = windows::FromWide(data.cFileName, length);
  entry.attributes = data.dwFileAttributes;
  // A reparse point (a symbolic link, a junction, a mount point) may stand
  // for anything; every other entry that is no directory is a file on disk.
  entry.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::Unknown
                                                                           : EntryKind::RegularFile;
}

}  // namespace

// A file pattern's directory part ends at its last backslash or colon
// ("C:*.txt" lists the current directory of drive C), or slash: the listing
// takes a slash as a separator, and a directory part that stopped short of it
// would name a file other than the one listed.
TextView DirectoryPartEnds() { return u"\\/:"; }

DirectoryListing::DirectoryListing() : state_(std::make_unique<State>()) {}

DirectoryListing::~DirectoryListing() = default;

bool DirectoryListing::FindFirst(TextView filePattern, FindData& entry) {
  if (state_->handle != INVALID_HANDLE_VALUE) {
    ::FindClose(state_->handle);
    state_->handle = INVALID_HANDLE_VALUE;
  }
  const Text pattern(filePattern);
  WIN32_FIND_DATAW data;
  state_->handle = ::FindFirstFileW(windows::Wide(pattern), &data);
  if (state_->handle == INVALID_HANDLE_VALUE) return false;
  Take(data, entry);
  return true;
}

bool DirectoryListing::FindNext(FindData& entry) {
  if (state_->handle == INVALID_HANDLE_VALUE) return false;
  WIN32_FIND_DATAW data;
  if (!::FindNextFileW(state_->handle, &data)) {
    // Whatever the reason, the listing ends here.
    ::FindClose(state_->handle);
    state_->handle = INVALID_HANDLE_VALUE;
    return false;
  }
  Take(data, entry);
  return true;
}

}  // namespace tarnwick::platform
