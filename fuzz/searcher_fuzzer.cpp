// The searcher with small blocks against the reference, on one file and on
// the same bytes as standard input: the same output, failure report and
// status.
//
// Block edges are where a search that reads in blocks goes wrong: a CR at
// the end of a block whose LF begins the next, a UTF-8 sequence or a UTF-16
// code unit cut in two, a line longer than a block (searched in parts, held
// whole, read again to be written), a file with the UTF-8 mark whose output
// is withheld until its check reaches the end. The file is therefore laid out
// so that its interesting bytes fall on or near a multiple of the block size,
// with filler in between; the block size, the options and a pattern come
// from the input too, and whether a file's long lines are looked through in
// ranges on several threads, and how small.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "driver/streaming_search.h"
#include "platform/utf8.h"
#include "reference/reference_search.h"
#include "support/in_process_run.h"

namespace {

using tarnwick::Text;

void Fail(const std::string& what) {
  std::fprintf(stderr, "searcher_fuzzer: %s\n", what.c_str());
  std::abort();
}

const char* const kMarks[] = {"", "", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};

// Patterns that require text (searched in parts), that do not, that are
// literal, that fail to compile, and that reach lookbehind and line ends.
const char* const kPatterns[] = {
    "f", "ff", "zq", "z.x", "\\d{2}",   "x|y",        "^f",    "f$",   "(?<=f)g", "\\bq",
    ".", "^$", "a(", "",    "\xC3\xA9", "\\x{1F600}", "(?i)F", "[^f]", "q\\K",    "\\r",
};

// The file: a byte-order mark, then pieces of the input, each placed so that
// it ends a few bytes before or after a block boundary, with filler made of
// a short piece of the input repeated.
std::string FileBytes(FuzzedDataProvider& provider, std::size_t blockSize) {
  std::string bytes = provider.PickValueInArray(kMarks);
  const std::string filler = provider.ConsumeRandomLengthString(8) + std::string(4, 'f');
  const int pieces = provider.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < pieces; ++i) {
    const std::string piece = provider.ConsumeRandomLengthString(16);
    const std::size_t boundary = (bytes.size() / blockSize + provider.ConsumeIntegralInRange(1, 3)) * blockSize;
    const std::size_t spread = 4;
    const std::size_t end = boundary + provider.ConsumeIntegralInRange<std::size_t>(0, 2 * spread) - spread;
    while (bytes.size() + piece.size() < end) bytes += filler;
    bytes.resize(std::max(end, piece.size()) - piece.size());
    bytes += piece;
  }
  bytes += provider.ConsumeRemainingBytesAsString();
  return bytes;
}

std::string filePath;

struct Result {
  int status;
  std::string output;
  std::string report;  // with the code offset masked
};

Result Run(const tarnwick::testing::InProcessRun& run, tarnwick::SearchMethod& method) {
  const tarnwick::testing::InProcessOutcome outcome = tarnwick::testing::RunInProcess(run, &method);
  Result result{outcome.status, outcome.output, outcome.report};
  const std::size_t offset = result.report.find(" at ");
  if (offset != std::string::npos && offset + 12 <= result.report.size()) {
    result.report.replace(offset + 4, 8, "XXXXXXXX");
  }
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char path[] = "/tmp/tarnwick-searcher-XXXXXX";
  const int file = mkstemp(path);
  if (file < 0) std::abort();
  close(file);
  filePath = path;
  std::atexit([] { std::filesystem::remove(filePath); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::size_t blockSize = 2 * provider.ConsumeIntegralInRange<std::size_t>(2, 64);
  std::vector<Text> arguments;
  for (const char* option : {"-i", "-l", "-c", "-v"}) {
    if (provider.ConsumeIntegralInRange(0, 3) == 0) arguments.push_back(tarnwick::testing::Argument(option));
  }
  arguments.push_back(tarnwick::testing::Argument(provider.PickValueInArray(kPatterns)));
  const bool asInput = provider.ConsumeIntegralInRange(0, 3) == 0;
  const std::size_t readSize = provider.ConsumeIntegralInRange<std::size_t>(1, 64);
  // A file's long lines may be looked through in ranges on several threads,
  // a few bytes each, some threads failing to start.
  tarnwick::ParallelBounds bounds;
  tarnwick::LineRangeBounds ranges;
  if (provider.ConsumeBool()) {
    bounds.workers = provider.ConsumeIntegralInRange(2U, 5U);
    const unsigned starting = provider.ConsumeIntegralInRange(0U, bounds.workers);
    ranges.startThread = [started = std::make_shared<unsigned>(0), starting](std::function<void()> body) {
      if ((*started)++ >= starting)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    ranges.rangeSize = provider.ConsumeIntegralInRange<std::uint64_t>(1, 4 * blockSize);
    ranges.readSize = provider.ConsumeIntegralInRange<std::size_t>(1, 2 * blockSize);
    ranges.partsFirst = provider.ConsumeIntegralInRange<std::uint64_t>(0, 4 * blockSize);
  }
  const std::string bytes = FileBytes(provider, blockSize);

  tarnwick::testing::InProcessRun run{.arguments = arguments};
  if (asInput) {
    run.reads = tarnwick::testing::ReadsOf(bytes, readSize);
  } else {
    FILE* file = std::fopen(filePath.c_str(), "wb");
    if (file == nullptr) Fail("cannot write the file");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    run.arguments.push_back(tarnwick::testing::Argument(filePath));
  }
  tarnwick::StreamingSearch program(blockSize, bounds, ranges);
  tarnwick::reference::ReferenceSearch reference;
  const Result ours = Run(run, program);
  const Result theirs = Run(run, reference);
  if (ours.status != theirs.status || ours.output != theirs.output || ours.report != theirs.report) {
    Fail("blocks of " + std::to_string(blockSize) + (asInput ? ", standard input" : ", a file") + ", " +
         std::to_string(bounds.workers) + " threads, ranges of " + std::to_string(ranges.rangeSize) +
         " read " + std::to_string(ranges.readSize) + " at a time after " +
         std::to_string(ranges.partsFirst) + ": the search and the reference differ\nsearch (" +
         std::to_string(ours.status) + "):\n" + ours.output + ours.report + "\nreference (" +
         std::to_string(theirs.status) + "):\n" + theirs.output + theirs.report);
  }
  return 0;
}
