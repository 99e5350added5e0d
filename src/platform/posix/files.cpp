// Opening and reading whole files, and the full path shown when a file cannot
// be opened.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/error_codes.h"
#include "platform/utf8.h"

namespace tarnwick::platform {

namespace {

Text SystemMessage(int error) {
  Text text;
  utf8::Decode(std::strerror(error), utf8::IllFormed::Replace, text);
  return text;
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ >= 0) close(static_cast<int>(handle_));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(other.handle_), sizeAtOpen_(other.sizeAtOpen_) {
  other.handle_ = -1;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) close(static_cast<int>(handle_));
    handle_ = other.handle_;
    sizeAtOpen_ = other.sizeAtOpen_;
    other.handle_ = -1;
  }
  return *this;
}

IoResult ReadOnlyFile::Read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = read(static_cast<int>(handle_), buffer, capacity);
    if (got >= 0) return {static_cast<std::size_t>(got), error_code::kNone};
    if (errno != EINTR) return {0, posix::ErrorCodeFromErrno(errno)};
  }
}

IoResult ReadOnlyFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) const {
  for (;;) {
    const ssize_t got = pread(static_cast<int>(handle_), buffer, capacity, static_cast<off_t>(offset));
    if (got >= 0) return {static_cast<std::size_t>(got), error_code::kNone};
    if (errno != EINTR) return {0, posix::ErrorCodeFromErrno(errno)};
  }
}

bool ReadOnlyFile::SeekTo(std::uint64_t offset) {
  struct stat status;
  // Only a regular file reads the same bytes again after a seek.
  if (fstat(static_cast<int>(handle_), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  return lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

namespace {

// A file opened by OpenPath: its descriptor (-1 where it failed, with the
// result's error) and its size where it is a regular file.
struct OpenedPath {
  int descriptor = -1;
  std::uint64_t size = ReadOnlyFile::kUnknownSize;
};

// Opens `path` read-only with the extra `flags`, and holds writers off a
// regular file with a read lease. A directory opens here, but no read of it
// would succeed: it fails as its open.
OpenedPath OpenPath(const std::string& path, int flags, FileOpening& result) {
  const auto fail = [&result](int error) {
    result.error = posix::ErrorCodeFromErrno(error);
    result.systemMessage = SystemMessage(error);
    return OpenedPath{};
  };
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
  if (descriptor < 0) return fail(errno);
  struct stat status;
  const bool known = fstat(descriptor, &status) == 0;
  if (known && S_ISDIR(status.st_mode)) {
    close(descriptor);
    return fail(EISDIR);
  }
  const bool regular = known && S_ISREG(status.st_mode);
  if (!regular && (flags & O_NONBLOCK) != 0) {
    const int fileFlags = fcntl(descriptor, F_GETFL);
    if (fileFlags >= 0) fcntl(descriptor, F_SETFL, fileFlags & ~O_NONBLOCK);
  }

  // Readers share, writers are held off: a read lease fails while another
  // process has the file open for writing, and while we hold it a process
  // that opens the file for writing waits until we close it. Where the
  // kernel gives no lease for another reason (not our file, no lease support
  // on this file system, not a regular file) the file is read unprotected.
  if (regular && fcntl(descriptor, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN) {
    close(descriptor);
    result.error = error_code::kSharingViolation;
    result.systemMessage = u"The file is open for writing in another process";
    return {};
  }
  return {descriptor, regular && status.st_size >= 0 ? static_cast<std::uint64_t>(status.st_size)
                                                     : ReadOnlyFile::kUnknownSize};
}

}  // namespace

FileOpening FileOpening::Open(TextView name) {
  std::string path;
  utf8::Encode(name, path);
  FileOpening result;
  // A plain open, as any reader's: a named pipe waits here for its writer.
  const OpenedPath opened = OpenPath(path, 0, result);
  if (opened.descriptor >= 0) result.file = ReadOnlyFile(opened.descriptor, opened.size);
  return result;
}

std::optional<ReadOnlyFile> FileOpening::OpenAhead(TextView name, EntryKind kind) {
  // Only what is known to be a regular file is opened: opening a named pipe
  // would wait for its writer, or, without waiting, let a writer that waits
  // for a reader go on to write into a pipe that we then close. Where the
  // listing did not tell, the name is looked at first.
  if (kind == EntryKind::Other) return std::nullopt;
  std::string path;
  utf8::Encode(name, path);
  if (kind == EntryKind::Unknown) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  }
  // Not waiting all the same, should the name have become something else
  // since the listing or the look: what opens then is closed again, having
  // waited for nothing. A file whose write lease is being broken fails here
  // (EWOULDBLOCK) rather than waiting, and so does every other open.
  // The files opened ahead at once stay within what the descriptor limit
  // leaves the open at a file's turn (the run bounds them).
  FileOpening result;
  const OpenedPath opened = OpenPath(path, O_NONBLOCK, result);
  if (opened.descriptor < 0) return std::nullopt;
  ReadOnlyFile file(opened.descriptor, opened.size);
  if (opened.size == ReadOnlyFile::kUnknownSize) return std::nullopt;
  return file;
}

Text GetFullPathName(TextView name) {
  std::string path;
  utf8::Encode(name, path);
  std::string absolute;
  if (path.empty() || path[0] != '/') {
    std::vector<char> directory(4096);
    while (getcwd(directory.data(), directory.size()) == nullptr) {
      if (errno != ERANGE) return Text();
      directory.resize(directory.size() * 2);
    }
    absolute = directory.data();
    absolute += '/';
  }
  absolute += path;

  // Lexical normalisation: "." and empty components go, ".." takes back the
  // component before it; links are not resolved.
  std::vector<std::string_view> components;
  std::string_view rest(absolute);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view component = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(component);
  }
  if (components.empty()) return Text(1, u'/');
  std::string normal;
  for (const std::string_view component : components) {
    normal += '/';
    normal += component;
  }
  Text text;
  utf8::Decode(normal, utf8::IllFormed::Lossless, text);
  return text;
}

}  // namespace tarnwick::platform
