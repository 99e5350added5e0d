// The floor of searching many files: opens, reads and closes every file a
// search would, and searches nothing. Each argument is a wildcard pattern
// expanded here, as tarnwick expands a quoted 'tree/*.h' itself (an
// argument that matches nothing is taken as a file name). The files are
// read whole in 128 KiB reads, tarnwick's block, on one thread per CPU (or
// one per file, when there are fewer files), each taking the next file not
// yet taken. Run by bench/run.sh as the "floor" beside the many-files cases
// and the file of one line.
//
//   read_floor PATTERN...
//
// Prints the number of files and bytes read; exit status 2 if a file could
// not be read.
#include <glob.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kBlock = 128 * 1024;

std::vector<std::string> expand(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    glob_t found{};
    if (glob(argv[i], 0, nullptr, &found) == 0) {
      files.insert(files.end(), found.gl_pathv, found.gl_pathv + found.gl_pathc);
    } else {
      files.emplace_back(argv[i]);
    }
    globfree(&found);
  }
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: read_floor PATTERN...\n");
    return 2;
  }
  const std::vector<std::string> files = expand(argc, argv);
  const size_t cpus = std::max(1u, std::thread::hardware_concurrency());
  const size_t threads = std::max<size_t>(1, std::min(cpus, files.size()));

  std::atomic<size_t> next{0};
  std::atomic<unsigned long long> bytes{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    std::vector<char> block(kBlock);
    unsigned long long mine = 0;
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < files.size();) {
      const int fd = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        std::fprintf(stderr, "read_floor: %s: %s\n", files[i].c_str(), std::strerror(errno));
        failed = true;
        continue;
      }
      for (;;) {
        const ssize_t n = read(fd, block.data(), block.size());
        if (n > 0) {
          mine += static_cast<unsigned long long>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          std::fprintf(stderr, "read_floor: %s: %s\n", files[i].c_str(), std::strerror(errno));
          failed = true;
        }
        break;
      }
      close(fd);
    }
    bytes += mine;
  };

  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  std::printf("%zu files, %llu bytes, %zu threads\n", files.size(), bytes.load(), threads);
  return failed ? 2 : 0;
}
