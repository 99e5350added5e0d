// The standard streams over the handles that GetStdHandle gives.
#include <algorithm>

#include "platform/platform.h"
#include "platform/windows/windows_api.h"

namespace tarnwick::platform {

namespace {

// ReadFile and WriteFile take at most this many bytes per call.
constexpr std::size_t kLargestTransfer = 0x40000000;

class HandleStream final : public ByteStream {
 public:
  explicit HandleStream(DWORD which) : which_(which) {}

  FileType Type() override {
    switch (::GetFileType(Handle())) {
      case FILE_TYPE_CHAR: return FileType::Char;
      case FILE_TYPE_PIPE: return FileType::Pipe;
      case FILE_TYPE_UNKNOWN: return FileType::Unusable;
      default: return FileType::Disk;
    }
  }

  IoResult Read(char* buffer, std::size_t capacity) override {
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(capacity, kLargestTransfer));
    if (::ReadFile(Handle(), buffer, wanted, &got, nullptr)) return {got, error_code::kNone};
    const DWORD error = ::GetLastError();
    // The writer of a pipe has closed it: that is the end of the data.
    if (error == ERROR_BROKEN_PIPE) return {0, error_code::kNone};
    return {0, error};
  }

  IoResult Write(const char* bytes, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      DWORD put = 0;
      const auto wanted = static_cast<DWORD>(std::min(size - done, kLargestTransfer));
      if (!::WriteFile(Handle(), bytes + done, wanted, &put, nullptr)) return {done, ::GetLastError()};
      // A device that takes nothing and reports no error would otherwise be
      // asked forever.
      if (put == 0) return {done, ERROR_WRITE_FAULT};
      done += put;
    }
    return {done, error_code::kNone};
  }

  void SeekBack(std::size_t count) override {
    // Only a disk file reads the same bytes again after a move.
    if (count == 0 || ::GetFileType(Handle()) != FILE_TYPE_DISK) return;
    LARGE_INTEGER distance;
    distance.QuadPart = -static_cast<LONGLONG>(count);
    ::SetFilePointerEx(Handle(), distance, nullptr, FILE_CURRENT);
  }

 private:
  // The handle is taken at the stream's first use and never closed.
  HANDLE Handle() {
    if (!taken_) {
      handle_ = ::GetStdHandle(which_);
      taken_ = true;
    }
    return handle_;
  }

  DWORD which_;
  HANDLE handle_ = nullptr;
  bool taken_ = false;
};

}  // namespace

ByteStream& StandardStream(StandardStreamId id) {
  static HandleStream input(STD_INPUT_HANDLE);
  static HandleStream output(STD_OUTPUT_HANDLE);
  static HandleStream error(STD_ERROR_HANDLE);
  switch (id) {
    case StandardStreamId::Input: return input;
    case StandardStreamId::Output: return output;
    case StandardStreamId::Error: break;
  }
  return error;
}

}  // namespace tarnwick::platform
