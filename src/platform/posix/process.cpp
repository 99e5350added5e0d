// Process start and end, the command line, the module name and code offsets.
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/posix/process_state.h"
#include "platform/utf8.h"

namespace tarnwick::platform {

namespace {

int savedArgc = 0;
char** savedArgv = nullptr;
std::array<bool, 3> closedAtStart{};

// Holds a closed standard descriptor's number with /dev/null.
void ReserveIfClosed(int descriptor) {
  if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) return;
  closedAtStart[static_cast<std::size_t>(descriptor)] = true;
  const int held = open("/dev/null", O_RDWR);
  if (held >= 0 && held != descriptor) {
    dup2(held, descriptor);
    close(held);
  }
}

int ImageBaseCallback(dl_phdr_info* info, std::size_t, void* data) {
  // The first object reported is the executable itself.
  *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
  return 1;
}

}  // namespace

bool posix::WasClosedAtStart(int descriptor) {
  return descriptor >= 0 && descriptor < 3 && closedAtStart[static_cast<std::size_t>(descriptor)];
}

void StartProcess(int argc, char** argv) {
  savedArgc = argc;
  savedArgv = argv;
  for (int descriptor = 0; descriptor < 3; ++descriptor) ReserveIfClosed(descriptor);
  // A write to a pipe whose reader has gone must fail with an error code that
  // the writer reports, not end the process.
  signal(SIGPIPE, SIG_IGN);
  // So must a write past the file-size limit (ulimit -f): it fails with
  // EFBIG instead of ending the process with SIGXFSZ.
  signal(SIGXFSZ, SIG_IGN);
  // The kernel announces a broken file lease with SIGIO, whose default action
  // ends the process; the lease only has to hold writers off while we read.
  signal(SIGIO, SIG_IGN);
  // Every thread allocates from the one arena. Each further arena keeps
  // the memory its thread freed for that thread alone, which adds up to
  // megabytes for the run's threads together, and reserves 64 MiB of address
  // space, more than a worker's stack under ulimit -v, where a run with
  // several threads would then lack what one thread alone has room for. The
  // threads allocate little (blocks they keep, output in large blocks), so
  // that sharing the one arena costs no measurable time.
  mallopt(M_ARENA_MAX, 1);
}

std::vector<Text> CommandLineArguments() {
  std::vector<Text> arguments;
  for (int i = 1; i < savedArgc; ++i) arguments.push_back(utf8::DecodeName(savedArgv[i]));
  return arguments;
}

Text ModuleFileName() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length > 0) {
    path.resize(static_cast<std::size_t>(length));
  } else {
    path = savedArgc > 0 ? savedArgv[0] : "";
  }
  const std::size_t slash = path.rfind('/');
  return utf8::DecodeName(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::uint32_t CodeOffset(const void* address) {
  std::uintptr_t base = 0;
  dl_iterate_phdr(ImageBaseCallback, &base);
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr || at < base) return 0;
  return static_cast<std::uint32_t>(at - base);
}

void ExitProcess(int status) {
  // Workers left busy by a run that ended with an error may still use what
  // static destructors would free: the output is out already, so the
  // process ends at once.
  if (LargeStackThread::DetachedThreadsMayRun()) _exit(status);
  std::exit(status);
}

}  // namespace tarnwick::platform
