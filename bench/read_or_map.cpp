// Whether reading a file through a memory mapping beats read() on this
// machine, without tarnwick in the way: each way scans the file's bytes for
// one byte value, which costs the same either way, so the difference is the
// cost of getting the bytes. Built and run by bench/mapping.sh.
//
//   read_or_map WAY FILE [WINDOW_MIB]
//
// WAY: read (128 KiB blocks, as tarnwick reads), map (windows of
// WINDOW_MIB, default 8, mapped and unmapped in turn), map-populate (the
// same, each window's page tables filled in one call), map-whole (the file
// in one mapping). Prints the seconds the scan took.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::size_t CountByte(const char* bytes, std::size_t size) {
  std::size_t count = 0;
  const char* end = bytes + size;
  while ((bytes = static_cast<const char*>(std::memchr(bytes, '\x01', end - bytes))) != nullptr) {
    ++count;
    ++bytes;
  }
  return count;
}

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: read_or_map read|map|map-populate|map-whole FILE [WINDOW_MIB]\n");
    return 2;
  }
  const std::string way = argv[1];
  const int file = open(argv[2], O_RDONLY);
  if (file < 0) Fail("open");
  struct stat status {};
  if (fstat(file, &status) != 0) Fail("fstat");
  const auto size = static_cast<std::size_t>(status.st_size);
  const std::size_t window = (argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 8) << 20;

  const auto start = std::chrono::steady_clock::now();
  std::size_t found = 0;
  if (way == "read") {
    std::vector<char> block(128 << 10);
    for (;;) {
      const ssize_t got = read(file, block.data(), block.size());
      if (got < 0) Fail("read");
      if (got == 0) break;
      found += CountByte(block.data(), static_cast<std::size_t>(got));
    }
  } else if (way == "map" || way == "map-populate" || way == "map-whole") {
    const std::size_t step = way == "map-whole" ? size : window;
    const int flags = MAP_PRIVATE | (way == "map-populate" ? MAP_POPULATE : 0);
    for (std::size_t offset = 0; offset < size; offset += step) {
      const std::size_t length = std::min(step, size - offset);
      void* view = mmap(nullptr, length, PROT_READ, flags, file, static_cast<off_t>(offset));
      if (view == MAP_FAILED) Fail("mmap");
      found += CountByte(static_cast<const char*>(view), length);
      munmap(view, length);
    }
  } else {
    std::fprintf(stderr, "read_or_map: unknown way %s\n", way.c_str());
    return 2;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.4f %zu\n", seconds, found);
  return 0;
}
