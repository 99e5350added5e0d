// The program's search against the reference search: random patterns,
// options, standard input and files, the same output bytes and exit status
// required.
// TARNWICK_DIFFERENTIAL_CASES sets how many cases run (a long run before a
// release, a short one in every test run).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <system_error>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "platform/utf8.h"
#include "reference/reference_search.h"
#include "support/in_process_run.h"
#include "support/random_input.h"
#include "support/temp_tree.h"
#include "support/utf16_file.h"

namespace tarnwick {
namespace {

using testing::Argument;
using testing::ByteOrder;
using testing::RandomPattern;
using testing::RandomText;
using testing::TempDirectory;
using testing::Utf16File;
using testing::WithMark;

struct Result {
  std::string output;
  int status;
  std::vector<std::size_t> writes;  // the size of each write: at a console, one line each
};

// A console on either side makes the console's code pages the ones that
// count.
struct Streams {
  platform::FileType input = platform::FileType::Pipe;
  platform::FileType output = platform::FileType::Pipe;
};

using Reads = std::vector<testing::ScriptedStream::ReadStep>;

// A run in process, the program's own search or the reference, with
// standard input in the reads given.
Result RunWithReads(SearchMethod* method, const std::vector<Text>& arguments, Reads reads,
                    Streams streams = {}, ParallelBounds bounds = {}, LineRangeBounds ranges = {}) {
  testing::InProcessRun run{.arguments = arguments,
                            .reads = std::move(reads),
                            .inputType = streams.input,
                            .outputType = streams.output,
                            .writerCapacity = 64,
                            .bounds = std::move(bounds),
                            .ranges = std::move(ranges)};
  const testing::InProcessOutcome outcome = testing::RunInProcess(run, method);
  return {outcome.output, outcome.status, outcome.writes};
}

// Odd read sizes by default, so that blocks of plain lines and single lines
// mix.
Result RunBy(SearchMethod* method, const std::vector<Text>& arguments, const std::string& input,
             Streams streams, std::size_t readSize = 7, ParallelBounds bounds = {},
             LineRangeBounds ranges = {}) {
  return RunWithReads(method, arguments, testing::ReadsOf(input, readSize), streams, std::move(bounds),
                      std::move(ranges));
}

Result RunProgram(const std::vector<Text>& arguments, const std::string& input, Streams streams = {},
                  std::size_t readSize = 7, ParallelBounds bounds = {}, LineRangeBounds ranges = {}) {
  return RunBy(nullptr, arguments, input, streams, readSize, std::move(bounds), std::move(ranges));
}

// Bounds small enough that each is reached: a few bytes of output waiting,
// a window of a few slots, pieces of a few bytes to a few KiB, and of the
// workers asked for only the first `starting` start (all of them when
// `starting` is above their number).
ParallelBounds SmallBounds(std::mt19937& random, unsigned workers, std::uint64_t pieceSize, unsigned starting) {
  auto started = std::make_shared<unsigned>(0);
  return {.workers = workers,
          .pieceSize = pieceSize,
          .mostWaitingBytes = std::size_t{1} << (random() % 14),
          .mostSlotsAhead = 1 + random() % 5,
          .startThread = [started, starting](platform::LargeStackThread& thread, std::function<void()> body) {
            return (*started)++ < starting && thread.Start(std::move(body));
          }};
}

Result RunReference(const std::vector<Text>& arguments, const std::string& input, Streams streams = {},
                    std::size_t readSize = 7) {
  reference::ReferenceSearch reference;
  return RunBy(&reference, arguments, input, streams, readSize);
}

// Where two runs' writes first differ, and the bytes around it.
std::string FirstDifference(const Result& one, const Result& other) {
  std::size_t at = 0;
  std::size_t offset = 0;
  while (at < one.writes.size() && at < other.writes.size() && one.writes[at] == other.writes[at])
    offset += one.writes[at++];
  std::string sizes;
  for (std::size_t i = at; i < at + 6; ++i) {
    sizes += " " + (i < one.writes.size() ? std::to_string(one.writes[i]) : "-") + "/" +
             (i < other.writes.size() ? std::to_string(other.writes[i]) : "-");
  }
  return ", first at write " + std::to_string(at) + sizes + ", byte " + std::to_string(offset) + ": " +
         ::testing::PrintToString(one.output.substr(offset > 40 ? offset - 40 : 0, 120));
}

int CaseCount() {
  const char* cases = std::getenv("TARNWICK_DIFFERENTIAL_CASES");
  return cases != nullptr ? std::atoi(cases) : 10000;
}

TEST(DifferentialTest, FastPathWritesWhatTheStraightforwardPathWrites) {
  std::mt19937 random(20261214);
  TempDirectory tree;
  const int cases = CaseCount();
  int withOutput = 0;
  for (int n = 0; n < cases; ++n) {
    std::vector<Text> arguments;
    for (const char* option : {"-i", "-l", "-c", "-v"}) {
      if (random() % 3 == 0) arguments.push_back(Argument(option));
    }
    const std::string pattern = RandomPattern(random);
    arguments.push_back(Argument(pattern));
    std::string input;
    if (random() % 2 == 0) {
      const int files = std::uniform_int_distribution<int>(1, 3)(random);
      for (int f = 0; f < files; ++f) {
        const std::string name = "case" + std::to_string(n) + "-" + std::to_string(f) + ".txt";
        tree.Write(name, WithMark(random, RandomText(random, 30)));
        arguments.push_back(Argument(tree.PathOf(name)));
      }
      if (random() % 4 == 0) arguments.push_back(Argument(tree.PathOf("case" + std::to_string(n) + "-*")));
    } else {
      input = RandomText(random, 30);
    }
    Streams streams;
    if (random() % 8 == 0) streams.input = platform::FileType::Char;
    if (random() % 8 == 0) streams.output = platform::FileType::Char;
    const unsigned workers = 1 + random() % 4;
    const Result fast = RunProgram(arguments, input, streams, 7, {.workers = workers});
    const Result reference = RunReference(arguments, input, streams);
    if (!reference.output.empty()) ++withOutput;
    ASSERT_EQ(fast.output, reference.output)
        << "case " << n << " pattern " << pattern << " input " << ::testing::PrintToString(input);
    ASSERT_EQ(fast.status, reference.status) << "case " << n << " pattern " << pattern;
  }
  // The generator must reach real matches, or the comparison proves little.
  EXPECT_GT(withOutput, cases / 4);
}

// Many files searched by several workers, among them files that end the run:
// one that cannot be opened (a link to nothing), one held open for writing,
// a malformed file with the UTF-8 mark, and files named twice. The output,
// errors and status are those of one file after another, whatever the
// number of workers, the bounds, and however many workers start.
TEST(DifferentialTest, FilesSearchedInParallelWriteWhatOneAfterAnotherWrites) {
  std::mt19937 random(21);
  TempDirectory tree;
  // p1* and p2* are sound; p3* and p4* hold the files that end a run.
  for (int f = 0; f < 40; ++f) {
    const std::string text = RandomText(random, 30);
    tree.Write("p" + std::to_string(10 + f) + ".txt", f < 20 ? text : WithMark(random, text));
  }
  tree.Write("p35.txt",
             "\xEF\xBB\xBF"
             "a line\n\xFF"
             " b\n");
  std::error_code ignored;
  std::filesystem::create_symlink(tree.PathOf("nothing"), tree.PathOf("p33.txt"), ignored);
  std::filesystem::remove(tree.PathOf("p41.txt"));
  std::ofstream heldForWriting(tree.PathOf("p41.txt"));
  heldForWriting << "written\n";
  heldForWriting.flush();
  const int cases = std::max(20, CaseCount() / 100);
  int failed = 0;
  for (int n = 0; n < cases; ++n) {
    std::vector<Text> arguments;
    for (const char* option : {"-i", "-l", "-c", "-v"}) {
      if (random() % 3 == 0) arguments.push_back(Argument(option));
    }
    arguments.push_back(Argument(RandomPattern(random)));
    const char* const patterns[] = {"p1*", "p2*", "p1*", "p2*", "p3*", "p4*", "p*", "p1?.txt"};
    const int count = 1 + random() % 3;
    for (int i = 0; i < count; ++i) arguments.push_back(Argument(tree.PathOf(patterns[random() % 8])));
    // At a console too, where every line leaves at its own line end.
    Streams streams;
    if (n % 3 == 0) streams.output = platform::FileType::Char;
    const Result reference = RunReference(arguments, "", streams);
    failed += reference.status;
    // The program's own search of one file after another: its writes are
    // those that every worker count must give.
    const Result serial = RunProgram(arguments, "", streams, 7, {.workers = 1});
    for (const unsigned workers : {1U, 2U, 3U, 5U}) {
      const Result fast = RunProgram(arguments, "", streams, 7, {.workers = workers});
      ASSERT_EQ(fast.output, reference.output) << "case " << n << ", " << workers << " workers";
      ASSERT_EQ(fast.status, reference.status) << "case " << n << ", " << workers << " workers";
      if (n % 3 == 0) {
        ASSERT_EQ(fast.writes, serial.writes)
            << "case " << n << ", " << workers << " workers" << FirstDifference(fast, serial);
      }
      const unsigned starting = random() % (workers + 1);
      const Result bounded = RunProgram(arguments, "", streams, 7, SmallBounds(random, workers, 64, starting));
      ASSERT_EQ(bounded.output, reference.output)
          << "case " << n << ", " << starting << " of " << workers << " workers, small bounds";
      ASSERT_EQ(bounded.status, reference.status)
          << "case " << n << ", " << starting << " of " << workers << " workers, small bounds";
      if (n % 3 == 0) {
        ASSERT_EQ(bounded.writes, serial.writes) << "case " << n << ", small bounds";
      }
    }
  }
  // Runs that end with an error and runs that do not, or the comparison
  // proves little.
  EXPECT_GT(failed, cases / 10);
  EXPECT_LT(failed, cases * 9 / 10);
}

// Files cut into pieces that several workers search at once, with pieces of
// a few bytes to a few KiB, so that piece edges fall everywhere: next to CR
// LF, inside long lines, in runs of empty lines.
TEST(DifferentialTest, LargeFilesSearchedInPiecesWriteWhatOneSearchWrites) {
  std::mt19937 random(8);
  TempDirectory tree;
  const int cases = std::max(10, CaseCount() / 200);
  for (int n = 0; n < cases; ++n) {
    std::string text;
    const std::size_t size = 2000 + random() % 30000;
    while (text.size() < size) {
      text += RandomText(random, 30);
      if (random() % 8 == 0) text += std::string(random() % 3000, "az \r\n"[random() % 3]) + "\n";
    }
    // Without a mark, with a mark of any kind, and with the UTF-8 mark over
    // text that is well-formed but for one byte anywhere, or none.
    std::string bytes = text;
    switch (random() % 6) {
      case 0: bytes = WithMark(random, text); break;
      case 1:
      case 2: {
        Text units;
        platform::utf8::Decode(text, platform::utf8::IllFormed::Replace, units);
        if (random() % 2 == 0) {
          bytes = Utf16File(units, random() % 2 == 0 ? ByteOrder::LittleEndian : ByteOrder::BigEndian);
          break;
        }
        platform::utf8::Encode(units, bytes);
        if (random() % 3 == 0) bytes[random() % bytes.size()] = '\xFF';
        bytes = "\xEF\xBB\xBF" + bytes;
        break;
      }
      default: break;
    }
    const std::string path = tree.Write("piece" + std::to_string(n) + ".txt", bytes);
    std::vector<Text> arguments;
    for (const char* option : {"-i", "-c", "-v"}) {
      if (random() % 3 == 0) arguments.push_back(Argument(option));
    }
    arguments.push_back(Argument(RandomPattern(random)));
    arguments.push_back(Argument(path));
    if (random() % 4 == 0)
      arguments.push_back(Argument(tree.PathOf("piece" + std::to_string(random() % (n + 1)) + ".txt")));
    Streams streams;
    if (n % 3 == 0) streams.output = platform::FileType::Char;
    const Result reference = RunReference(arguments, "", streams);
    const Result serial = RunProgram(arguments, "", streams, Searcher::kBlockSize, {.workers = 1});
    for (const std::uint64_t pieceSize :
         {std::uint64_t{7}, std::uint64_t{64}, std::uint64_t{1000}, std::uint64_t{4096}}) {
      const unsigned workers = 1 + random() % 5;
      testing::InProcessRun run{.arguments = arguments,
                                .outputType = streams.output,
                                .writerCapacity = 64,
                                .bounds = SmallBounds(random, workers, pieceSize, 1 + random() % (workers + 1))};
      const testing::InProcessOutcome fast = testing::RunInProcess(run);
      ASSERT_EQ(fast.output, reference.output) << "case " << n << ", pieces of " << pieceSize;
      if (n % 3 == 0) {
        ASSERT_EQ(fast.writes, serial.writes) << "case " << n << ", pieces of " << pieceSize;
      }
      ASSERT_EQ(fast.status, reference.status)
          << "case " << n << ", pieces of " << pieceSize << ": " << fast.report;
    }
  }
}

// `input` in reads of mixed sizes: runs of reads of a few bytes, across
// which lines straddle reads, between reads of up to a block and more,
// which hand the search whole runs of lines at once and cut lines at block
// edges. Each read of a pipe is a hand-over between the thread that reads
// standard input ahead and the search: reads of a few bytes all the way
// through would test little more at many times the cost.
Reads MixedReads(const std::string& input, std::mt19937& random) {
  Reads reads;
  std::size_t at = 0;
  while (at < input.size()) {
    for (int small = 1 + random() % 400; small > 0 && at < input.size(); --small) {
      const std::size_t size = 1 + random() % 13;
      reads.push_back({input.substr(at, size)});
      at += std::min(size, input.size() - at);
    }
    const std::size_t size = 1 + random() % 140'000;
    if (at < input.size()) reads.push_back({input.substr(at, size)});
    at += std::min(size, input.size() - at);
  }
  return reads;
}

// The same comparison over text that is mostly long plain lines, where the
// program skips whole runs of lines.
TEST(DifferentialTest, BlocksOfPlainLines) {
  std::mt19937 random(7);
  TempDirectory tree;
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    text += "line " + std::to_string(i) + (i % 97 == 0 ? " TODO fix _t *p" : " ordinary words") +
            (i % 13 == 0 ? "\r\n" : "\n");
  }
  const std::string path = tree.Write("big.txt", text);
  const std::string utf16Path =
      tree.Write("big16.txt", Utf16File(Text(text.begin(), text.end()), ByteOrder::LittleEndian));
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {}, {"-v"}, {"-c"}, {"-c", "-v"}, {"-l"}, {"-i"}, {"-i", "-v", "-c"}}) {
    for (const char* pattern : {"TODO", "todo", "[a-z]+_t \\*[a-z]", "\\b[0-9]{4,}\\b", "zzz", "words$"}) {
      std::vector<Text> arguments;
      for (const std::string& option : options) arguments.push_back(Argument(option));
      arguments.push_back(Argument(pattern));
      for (const std::string* file : {&path, &utf16Path, static_cast<const std::string*>(nullptr)}) {
        const bool fromFile = file != nullptr;
        std::vector<Text> run = arguments;
        if (fromFile) run.push_back(Argument(*file));
        const Reads reads = fromFile ? Reads{} : MixedReads(text, random);
        reference::ReferenceSearch referenceSearch;
        const Result fast = RunWithReads(nullptr, run, reads);
        const Result reference = RunWithReads(&referenceSearch, run, reads);
        ASSERT_EQ(fast.output, reference.output) << pattern << " file " << fromFile;
        ASSERT_EQ(fast.status, reference.status);
      }
    }
  }
}

const std::vector<std::vector<std::string>> kLongLineOptions = {
    {}, {"-v"}, {"-c"}, {"-c", "-v"}, {"-l"}, {"-l", "-v"}, {"-i", "-v"}};
const char* const kLongLinePatterns[] = {"zqx", "zq+x", "\\d{4}", "q"};

// Ranges of a long line small enough that a line holds many, each read in a
// few reads, after parts of any length; of the threads asked for only the
// first `starting` start.
LineRangeBounds SmallRanges(std::mt19937& random, unsigned threads, unsigned starting) {
  auto started = std::make_shared<unsigned>(0);
  return {.threads = threads,
          .startThread =
              [started, starting](std::function<void()> body) {
                if ((*started)++ >= starting)
                  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                return std::thread(std::move(body));
              },
          .rangeSize = 1000 + random() % 100'000,
          .readSize = 100 + random() % 70'000,
          .partsFirst = random() % 3 == 0 ? 0 : random() % 100'000};
}

// The program and the reference over one file or standard input (`path`
// empty), every option set and pattern of the long-line cases; a file also
// with its long lines looked through in ranges on several threads, and cut
// into pieces.
void CompareLongLines(const std::string& path, const std::string& input, const std::string& what) {
  std::mt19937 random(static_cast<unsigned>(input.size() + path.size()));
  for (const std::vector<std::string>& options : kLongLineOptions) {
    for (const char* pattern : kLongLinePatterns) {
      std::vector<Text> arguments;
      for (const std::string& option : options) arguments.push_back(Argument(option));
      arguments.push_back(Argument(pattern));
      if (!path.empty()) arguments.push_back(Argument(path));
      // Standard input in reads of various sizes, none a divisor of the block.
      const std::size_t readSize = 1000 + 4093 * (input.size() % 17);
      const Result fast = RunProgram(arguments, input, {}, readSize);
      const Result reference = RunReference(arguments, input, {}, readSize);
      ASSERT_EQ(fast.output, reference.output) << what << " pattern " << pattern;
      ASSERT_EQ(fast.status, reference.status) << what << " pattern " << pattern;
      if (path.empty()) continue;
      const unsigned threads = 2 + random() % 4;
      const unsigned starting = random() % 4 == 0 ? random() % threads : threads;
      const LineRangeBounds ranges = SmallRanges(random, threads, starting);
      const std::string layout = ", " + std::to_string(threads) + " threads (" + std::to_string(starting) +
                                 " start), ranges of " + std::to_string(ranges.rangeSize) + " read " +
                                 std::to_string(ranges.readSize) + " at a time after " +
                                 std::to_string(ranges.partsFirst);
      const std::uint64_t pieceSize = random() % 2 == 0 ? std::uint64_t{8} << 20 : 50'000 + random() % 200'000;
      const Result inRanges =
          RunProgram(arguments, input, {}, readSize, {.workers = threads, .pieceSize = pieceSize}, ranges);
      ASSERT_EQ(inRanges.output, reference.output) << what << " pattern " << pattern << layout;
      ASSERT_EQ(inRanges.status, reference.status) << what << " pattern " << pattern << layout;
    }
  }
}

// Lines longer than the program's read block, which it searches part by
// part and holds whole only when it needs them: with and without the
// required text, which may straddle two parts, filled with multi-byte
// characters and ill-formed bytes that fall on the parts' edges; from a
// file, which can be read again, and from standard input, which cannot.
TEST(DifferentialTest, LinesLongerThanABlock) {
  std::mt19937 random(31);
  TempDirectory tree;
  auto longLine = [&](std::size_t length) {
    std::string line;
    while (line.size() < length) {
      std::string piece = RandomText(random, 8);
      std::erase_if(piece, [](char c) { return c == '\r' || c == '\n'; });
      line += piece;
    }
    return line;
  };
  const int files = std::max(1, CaseCount() / 1000);
  for (int n = 0; n < files; ++n) {
    std::string text = "short zqx line\n";
    for (int line = 0; line < 3; ++line) {
      std::string body = longLine(std::uniform_int_distribution<std::size_t>(130'000, 400'000)(random));
      if (random() % 2 == 0) {
        // Near a multiple of 64 KiB from the file's start, so that it
        // straddles some part's edge.
        const std::size_t edge = (text.size() / 65536 + 2) * 65536 - text.size();
        const std::size_t at = std::min(body.size(), edge - std::min<std::size_t>(edge, random() % 4));
        body.insert(at, random() % 2 == 0 ? "zqx" : "ZQX");
      }
      text += body + (random() % 3 == 0 ? "\r\n" : random() % 2 == 0 ? "\r" : "\n");
    }
    if (random() % 2 == 0) text += longLine(140'000);  // a last line without its line end
    const std::string path = tree.Write("long" + std::to_string(n) + ".txt", WithMark(random, text));
    CompareLongLines(path, "", "file " + std::to_string(n));
    CompareLongLines("", text, "standard input " + std::to_string(n));
  }
}

// The same for UTF-16 files of either byte order: surrogate pairs, and in
// some lines unpaired surrogates, fall on the parts' edges; the file may end
// in an odd byte.
TEST(DifferentialTest, Utf16LinesLongerThanABlock) {
  std::mt19937 random(16);
  TempDirectory tree;
  auto longLine = [&](std::size_t length, bool unpaired) {
    Text line;
    while (line.size() < length) {
      const auto kind = random() % 6;
      if (kind == 0) {
        line += u"\U0001F600";
      } else if (kind == 1 && unpaired) {
        line += static_cast<char16_t>(0xD800 + random() % 0x800);
      } else {
        std::string piece = RandomText(random, 4);
        std::erase_if(piece, [](char c) { return c == '\r' || c == '\n'; });
        platform::utf8::Decode(piece, platform::utf8::IllFormed::Replace, line);
      }
    }
    return line;
  };
  const int files = std::max(1, CaseCount() / 1000);
  for (int n = 0; n < files; ++n) {
    Text text = u"short zqx line\n";
    for (int line = 0; line < 3; ++line) {
      Text body =
          longLine(std::uniform_int_distribution<std::size_t>(66'000, 200'000)(random), random() % 2 == 0);
      if (random() % 2 == 0) {
        // Near a multiple of 64 Ki units (128 KiB) from the file's start.
        const std::size_t edge = (text.size() / 65536 + 2) * 65536 - text.size();
        const std::size_t at = std::min(body.size(), edge - std::min<std::size_t>(edge, random() % 4));
        body.insert(at, random() % 2 == 0 ? u"zqx" : u"ZQX");
      }
      text += body + (random() % 3 == 0 ? u"\r\n" : random() % 2 == 0 ? u"\r" : u"\n");
    }
    if (random() % 2 == 0) text += longLine(70'000, random() % 2 == 0);
    std::string bytes = Utf16File(text, random() % 2 == 0 ? ByteOrder::BigEndian : ByteOrder::LittleEndian);
    if (random() % 4 == 0) bytes += "x";
    const std::string path = tree.Write("long16-" + std::to_string(n) + ".txt", bytes);
    CompareLongLines(path, "", "UTF-16 file " + std::to_string(n));
  }
}

}  // namespace
}  // namespace tarnwick
