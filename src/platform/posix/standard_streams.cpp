// The standard streams over file descriptors 0, 1 and 2.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/error_codes.h"
#include "platform/posix/process_state.h"

namespace tarnwick::platform {

namespace {

// Waits until a non-blocking descriptor is ready: a standard stream left in
// non-blocking mode by another program must not turn into errors.
void WaitUntilReady(int descriptor, short events) {
  pollfd entry{descriptor, events, 0};
  while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
  }
}

class DescriptorStream final : public ByteStream {
 public:
  explicit DescriptorStream(int descriptor) : descriptor_(descriptor) {}

  FileType Type() override {
    if (posix::WasClosedAtStart(descriptor_)) return FileType::Unusable;
    struct stat status;
    if (fstat(descriptor_, &status) != 0) return FileType::Unusable;
    if (S_ISCHR(status.st_mode)) return FileType::Char;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return FileType::Pipe;
    return FileType::Disk;
  }

  IoResult Read(char* buffer, std::size_t capacity) override {
    if (posix::WasClosedAtStart(descriptor_)) return {0, error_code::kInvalidHandle};
    if (!readBefore_) {
      readBefore_ = true;
      GrowPipe(capacity);
    }
    for (;;) {
      const ssize_t got = read(descriptor_, buffer, capacity);
      if (got >= 0) return {static_cast<std::size_t>(got), error_code::kNone};
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitUntilReady(descriptor_, POLLIN);
        continue;
      }
      return {0, posix::ErrorCodeFromErrno(errno)};
    }
  }

  IoResult Write(const char* bytes, std::size_t size) override {
    if (posix::WasClosedAtStart(descriptor_)) return {0, error_code::kInvalidHandle};
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = write(descriptor_, bytes + done, size - done);
      if (put >= 0) {
        done += static_cast<std::size_t>(put);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitUntilReady(descriptor_, POLLOUT);
        continue;
      }
      return {done, posix::ErrorCodeFromErrno(errno)};
    }
    return {done, error_code::kNone};
  }

  void SeekBack(std::size_t count) override {
    if (count == 0 || posix::WasClosedAtStart(descriptor_)) return;
    lseek(descriptor_, -static_cast<off_t>(count), SEEK_CUR);
  }

 private:
  // A pipe holds 64 KiB by default: a writer faster than the search then
  // waits for each 64 KiB to be taken, and both sides wake up for every
  // portion. A pipe as large as a read lets each read take a whole buffer.
  // The size is a property of the pipe, shared with its writer, and changing
  // it changes nothing but the portions; where the system refuses, the pipe
  // keeps its size.
  void GrowPipe(std::size_t capacity) {
    struct stat status;
    if (fstat(descriptor_, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
    const int size = fcntl(descriptor_, F_GETPIPE_SZ);
    if (size >= 0 && static_cast<std::size_t>(size) < capacity) {
      fcntl(descriptor_, F_SETPIPE_SZ, static_cast<int>(capacity));
    }
  }

  int descriptor_;
  bool readBefore_ = false;
};

}  // namespace

ByteStream& StandardStream(StandardStreamId id) {
  static DescriptorStream input(STDIN_FILENO);
  static DescriptorStream output(STDOUT_FILENO);
  static DescriptorStream error(STDERR_FILENO);
  switch (id) {
    case StandardStreamId::Input: return input;
    case StandardStreamId::Output: return output;
    case StandardStreamId::Error: break;
  }
  return error;
}

}  // namespace tarnwick::platform
