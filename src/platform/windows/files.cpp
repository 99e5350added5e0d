// Opening and reading whole files (CreateFileW, ReadFile), and the full path
// shown when a file cannot be opened (GetFullPathNameW).
#include <algorithm>

#include "platform/platform.h"
#include "platform/windows/windows_api.h"

namespace tarnwick::platform {

namespace {

constexpr std::intptr_t kNoHandle = -1;  // INVALID_HANDLE_VALUE as an integer
constexpr std::size_t kLargestRead = 0x40000000;

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
  if (handle_ != kNoHandle) ::CloseHandle(windows::AsHandle(handle_));
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(other.handle_), sizeAtOpen_(other.sizeAtOpen_) {
  other.handle_ = kNoHandle;
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(windows::AsHandle(handle_));
    handle_ = other.handle_;
    sizeAtOpen_ = other.sizeAtOpen_;
    other.handle_ = kNoHandle;
  }
  return *this;
}

IoResult ReadOnlyFile::Read(char* buffer, std::size_t capacity) {
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min(capacity, kLargestRead));
  if (::ReadFile(windows::AsHandle(handle_), buffer, wanted, &got, nullptr)) {
    return {got, error_code::kNone};
  }
  const DWORD error = ::GetLastError();
  // A named pipe whose writer has closed it has simply ended.
  if (error == ERROR_BROKEN_PIPE) return {0, error_code::kNone};
  return {0, error};
}

IoResult ReadOnlyFile::ReadAt(std::uint64_t offset, char* buffer, std::size_t capacity) const {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min(capacity, kLargestRead));
  if (::ReadFile(windows::AsHandle(handle_), buffer, wanted, &got, &at)) return {got, error_code::kNone};
  const DWORD error = ::GetLastError();
  // Reading at or past the end of a file.
  if (error == ERROR_HANDLE_EOF) return {0, error_code::kNone};
  return {0, error};
}

bool ReadOnlyFile::SeekTo(std::uint64_t offset) {
  const HANDLE handle = windows::AsHandle(handle_);
  if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle, distance, nullptr, FILE_BEGIN) != 0;
}

FileOpening FileOpening::Open(TextView name) {
  const Text path(name);
  FileOpening result;
  // Others may read the file while we do, nobody may write to it: the share
  // mode is the whole of the deny-write rule, and a file that another
  // process holds open for writing fails with a sharing violation (32).
  const HANDLE handle = ::CreateFileW(windows::Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.error = ::GetLastError();
    result.systemMessage = windows::SystemMessage(result.error);
    return result;
  }
  // The size of a file on disk, as the POSIX backend learns it from fstat;
  // devices and pipes have none.
  LARGE_INTEGER size;
  const bool onDisk = ::GetFileType(handle) == FILE_TYPE_DISK && ::GetFileSizeEx(handle, &size) &&
                      size.QuadPart >= 0;
  result.file = ReadOnlyFile(windows::AsInteger(handle),
                             onDisk ? static_cast<std::uint64_t>(size.QuadPart) : ReadOnlyFile::kUnknownSize);
  return result;
}

std::optional<ReadOnlyFile> FileOpening::OpenAhead(TextView name, EntryKind kind) {
  // Opening a file on disk never waits here. What fails to open, and what is
  // not a file on disk, is left to its turn.
  if (kind == EntryKind::Other) return std::nullopt;
  FileOpening opening = Open(name);
  if (!opening.file || opening.file->SizeAtOpen() == ReadOnlyFile::kUnknownSize) return std::nullopt;
  return std::move(opening.file);
}

Text GetFullPathName(TextView name) {
  const Text path(name);
  DWORD size = ::GetFullPathNameW(windows::Wide(path), 0, nullptr, nullptr);
  // The needed size can change between the two calls if the working
  // directory does; ask again until it fits.
  while (size > 0) {
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(windows::Wide(path), size, full.data(), nullptr);
    if (length == 0) break;
    if (length < size) return windows::FromWide(full.data(), length);
    size = length;
  }
  return Text();
}

}  // namespace tarnwick::platform
