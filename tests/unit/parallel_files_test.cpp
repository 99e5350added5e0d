// Files searched on several threads under bounds small enough to be
// reached: the output, errors and status are those of one file after
// another, whatever the timing of the workers.
#include "driver/parallel_files.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reference/reference_search.h"
#include "support/in_process_run.h"
#include "support/temp_tree.h"
#include "support/utf16_file.h"

namespace tarnwick {
namespace {

using testing::Argument;

testing::InProcessOutcome RunOneAfterAnother(const std::vector<Text>& arguments, platform::FileType output) {
  reference::ReferenceSearch reference;
  return testing::RunInProcess({.arguments = arguments, .outputType = output}, &reference);
}

int Repeats(int byDefault) {
  const char* repeats = std::getenv("TARNWICK_PARALLEL_REPEATS");
  return repeats != nullptr ? std::atoi(repeats) : byDefault;
}

// Two and three large files, cut at once into pieces whose output under -v
// is larger than all the output allowed to wait: whichever file's pieces
// the workers come to first, the run ends with every line once, in order,
// to a file and to a pipe.
TEST(ParallelFilesTest, LargeFilesCutAtOnceUnderASmallBound) {
  testing::TempDirectory tree;
  std::string text;
  for (int line = 0; text.size() < (64 << 10); ++line) {
    text += "  const std::size_t count = " + std::to_string(line) + ";  // a line of source\n";
  }
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) tree.Write(name, text);
  const int repeats = Repeats(20);
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{"a.txt", "b.txt"}, std::vector<std::string>{"*.txt"}}) {
    std::vector<Text> arguments = {Argument("-v"), Argument("zzzzqq")};
    for (const std::string& name : files) arguments.push_back(Argument(tree.PathOf(name)));
    for (const platform::FileType output : {platform::FileType::Disk, platform::FileType::Pipe}) {
      const testing::InProcessOutcome expected = RunOneAfterAnother(arguments, output);
      for (int n = 0; n < repeats; ++n) {
        for (const unsigned workers : {2U, 3U}) {
          const testing::InProcessOutcome outcome = testing::RunInProcess(
              {.arguments = arguments,
               .outputType = output,
               .bounds = {.workers = workers, .pieceSize = 8 << 10, .mostWaitingBytes = 8 << 10}});
          ASSERT_EQ(outcome.output, expected.output)
              << files.size() << " patterns, " << workers << " workers, run " << n;
          ASSERT_EQ(outcome.status, expected.status);
        }
      }
    }
  }
}

// Lines of every length around the block size and the piece size, across
// the place where two pieces meet, in text without a mark, with the UTF-8
// mark and in UTF-16 of either order: each line is written and counted
// once.
TEST(ParallelFilesTest, PiecesMeetExactlyWhateverTheLineAcrossThem) {
  testing::TempDirectory tree;
  constexpr std::size_t kPieceSize = 1 << 10;
  const std::size_t lengths[] = {1, 2, 63, 64, 65, 127, 128, 129, 1023, 1024, 1025, 2047, 2048, 2049, 5000};
  const std::size_t starts[] = {0, 1, kPieceSize / 2, kPieceSize - 1};
  const std::vector<std::string> optionSets[] = {{}, {"-c"}, {"-v"}};
  int file = 0;
  for (const std::size_t length : lengths) {
    for (const std::size_t before : starts) {
      std::string text(before, 'a');
      if (before > 0) text.back() = '\n';
      text += std::string(length, 'L') + "\nNEXT line\r\n";
      while (text.size() < 4 * kPieceSize) text += "abc def ghi\n";
      const Text units(text.begin(), text.end());
      const std::string encodings[] = {text, "\xEF\xBB\xBF" + text,
                                       testing::Utf16File(units, testing::ByteOrder::LittleEndian),
                                       testing::Utf16File(units, testing::ByteOrder::BigEndian)};
      for (const std::string& bytes : encodings) {
        const std::string path = tree.Write("f" + std::to_string(file++) + ".txt", bytes);
        for (const std::vector<std::string>& options : optionSets) {
          std::vector<Text> arguments;
          for (const std::string& option : options) arguments.push_back(Argument(option));
          arguments.push_back(Argument("L|NEXT"));
          arguments.push_back(Argument(path));
          const testing::InProcessOutcome expected = RunOneAfterAnother(arguments, platform::FileType::Pipe);
          for (const std::size_t block : {std::size_t{64}, std::size_t{128}}) {
            const testing::InProcessOutcome outcome = testing::RunInProcess(
                {.arguments = arguments, .blockSize = block, .bounds = {.workers = 3, .pieceSize = kPieceSize}});
            ASSERT_EQ(outcome.output, expected.output)
                << length << " after " << before << ", " << options.size() << " options, blocks of " << block
                << ", file " << file;
          }
        }
      }
    }
  }
}

// However few files may be open ahead, down to none, the files not opened
// ahead are searched at their turn with the same output; large files cut
// into pieces hold theirs until their last piece is written.
TEST(ParallelFilesTest, FilesOpenAheadStayWithinTheirBound) {
  testing::TempDirectory tree;
  std::string large;
  while (large.size() < (8 << 10)) large += "a line of a large file\n";
  for (int f = 0; f < 30; ++f)
    tree.Write("f" + std::to_string(10 + f) + ".txt", f % 7 == 0 ? large : "a line\n");
  const std::vector<Text> arguments = {Argument("-v"), Argument("zzz"), Argument(tree.PathOf("*.txt"))};
  const testing::InProcessOutcome expected = RunOneAfterAnother(arguments, platform::FileType::Pipe);
  for (const std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
    const testing::InProcessOutcome outcome = testing::RunInProcess(
        {.arguments = arguments, .bounds = {.workers = 4, .pieceSize = 1 << 10, .mostFilesOpenAhead = most}});
    EXPECT_EQ(outcome.output, expected.output) << most << " files open ahead";
    EXPECT_EQ(outcome.status, 0);
  }
}

// Workers whose threads never start: the writing thread searches every
// file itself, with the same output.
TEST(ParallelFilesTest, NoWorkerStarts) {
  testing::TempDirectory tree;
  std::string text;
  while (text.size() < (20 << 10)) text += "one line\ntwo lines\n";
  tree.Write("a.txt", text);
  tree.Write("b.txt", "two\n");
  const std::vector<Text> arguments = {Argument("two"), Argument(tree.PathOf("*.txt"))};
  const testing::InProcessOutcome expected = RunOneAfterAnother(arguments, platform::FileType::Pipe);
  const testing::InProcessOutcome outcome = testing::RunInProcess(
      {.arguments = arguments,
       .bounds = {.workers = 4,
                  .pieceSize = 1 << 10,
                  .startThread = [](platform::LargeStackThread&, std::function<void()>) { return false; }}});
  EXPECT_EQ(outcome.output, expected.output);
  EXPECT_EQ(outcome.status, 0);
}

// Each kind of slot that ends a run (a small malformed file with the UTF-8
// mark, a large one cut into pieces malformed in a later piece, a file that
// cannot be opened), at each place of a hand-off of small files, under a
// pattern that compiles and one that does not, over a large UTF-16 file in
// pieces too: the run ends as one file after another ends it, into a file,
// a pipe and a console alike, and at a console with the same writes.
TEST(ParallelFilesTest, AnErrorInAnySlotEndsTheRunAsOneFileAfterAnother) {
  testing::TempDirectory tree;
  std::string large;
  for (int line = 0; large.size() < (6 << 10); ++line)
    large += "a line of a large file " + std::to_string(line) + "\n";
  std::string malformedLarge = large;
  malformedLarge[4 << 10] = '\xFF';
  const Text largeUnits(large.begin(), large.end());
  const std::string utf16 =
      tree.Write("utf16.txt", testing::Utf16File(largeUnits, testing::ByteOrder::LittleEndian));
  const std::string errors[] = {
      tree.Write("marked.txt",
                 "\xEF\xBB\xBF"
                 "a line\n\xFF bad\n"),
      tree.Write("marked-pieces.txt", "\xEF\xBB\xBF" + malformedLarge),
      tree.Write("marked-sound.txt", "\xEF\xBB\xBF" + large),
      tree.PathOf("missing.txt"),
  };
  std::error_code ignored;
  std::filesystem::create_symlink(tree.PathOf("nothing"), errors[3], ignored);
  std::vector<std::string> small;
  for (int f = 0; f < 20; ++f)
    small.push_back(tree.Write("s" + std::to_string(f) + ".txt", "line " + std::to_string(f) + "\n"));
  for (const std::string& error : errors) {
    for (const std::size_t position : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}}) {
      for (const char* pattern : {"line", "("}) {
        std::vector<Text> arguments = {Argument(pattern)};
        for (std::size_t f = 0; f < small.size(); ++f) {
          arguments.push_back(Argument(f == position ? error : f == 3 ? utf16 : small[f]));
        }
        for (const platform::FileType output :
             {platform::FileType::Disk, platform::FileType::Pipe, platform::FileType::Char}) {
          const testing::InProcessOutcome expected = RunOneAfterAnother(arguments, output);
          for (const unsigned workers : {2U, 3U}) {
            const testing::InProcessOutcome outcome =
                testing::RunInProcess({.arguments = arguments,
                                       .outputType = output,
                                       .bounds = {.workers = workers, .pieceSize = 1 << 10}});
            const std::string where = error + " at " + std::to_string(position) + ", pattern " + pattern +
                                      ", " + std::to_string(workers) + " workers";
            ASSERT_EQ(outcome.output, expected.output) << where;
            ASSERT_EQ(outcome.status, expected.status) << where;
            ASSERT_EQ(outcome.report.empty(), expected.report.empty()) << where;
            if (output == platform::FileType::Char) {
              ASSERT_EQ(outcome.writes, expected.writes) << where;
            }
          }
        }
      }
    }
  }
}

// At a console a write that fails ends the run at the end of its line, with
// nothing of later files written and no count line: the same writes, bytes,
// report and status as one file after another.
TEST(ParallelFilesTest, AFailedWriteAtAConsoleEndsTheRunAtItsLine) {
  testing::TempDirectory tree;
  std::string text;
  for (int line = 0; line < 300; ++line) text += "a qualifying line " + std::to_string(line) + "\n";
  for (int f = 0; f < 8; ++f) tree.Write("f" + std::to_string(f) + ".txt", text);
  for (const char* option : {"-v", "-c"}) {
    const std::vector<Text> arguments = {Argument(option), Argument("zzz"), Argument(tree.PathOf("*.txt"))};
    for (const int failing : {1, 2, 7, 400, 2000}) {
      reference::ReferenceSearch reference;
      const testing::InProcessOutcome expected = testing::RunInProcess(
          {.arguments = arguments, .outputType = platform::FileType::Char, .failingWrite = failing},
          &reference);
      const testing::InProcessOutcome outcome =
          testing::RunInProcess({.arguments = arguments,
                                 .outputType = platform::FileType::Char,
                                 .failingWrite = failing,
                                 .bounds = {.workers = 3, .pieceSize = 1 << 10}});
      const std::string where = std::string(option) + ", write " + std::to_string(failing) + " fails";
      EXPECT_EQ(outcome.writes, expected.writes) << where;
      EXPECT_EQ(outcome.output, expected.output) << where;
      // The report's kind and message; the place that raised it differs.
      const auto without_place = [](const std::string& report) {
        const std::size_t place = report.find(" in module");
        return place == std::string::npos ? report
                                          : report.substr(0, place) + report.substr(report.find("\r\n"));
      };
      EXPECT_EQ(without_place(outcome.report), without_place(expected.report)) << where;
      EXPECT_EQ(outcome.status, expected.status) << where;
    }
  }
}

// An error ends the run at once, whatever a worker is doing: here one is in
// the engine over lines each of which exhausts the engine's match limit, in
// a block of a hundred of them, while the writing thread searches the file
// before, whose last byte is malformed. One file after another never
// reaches that block, and neither does the run's time.
TEST(ParallelFilesTest, AnErrorEndsTheRunWithoutWaitingForABusyWorker) {
  testing::TempDirectory tree;
  std::string malformed = "\xEF\xBB\xBF";
  while (malformed.size() < (4 << 20)) malformed += "a line that takes a while to reach the end\n";
  malformed += "\xFF\n";
  std::string slow;
  for (int line = 0; line < 100; ++line) slow += std::string(40, 'x') + "\n";
  const std::vector<Text> arguments = {Argument("(x+x+)+(y|z)"), Argument(tree.Write("b.txt", malformed)),
                                       Argument(tree.Write("c.txt", slow))};
  const testing::InProcessOutcome expected = RunOneAfterAnother(arguments, platform::FileType::Disk);
  ASSERT_EQ(expected.status, 1);
  const auto start = std::chrono::steady_clock::now();
  const testing::InProcessOutcome outcome =
      testing::RunInProcess({.arguments = arguments,
                             .outputType = platform::FileType::Disk,
                             .blockSize = 8 << 10,
                             .bounds = {.workers = 3, .pieceSize = std::uint64_t{1} << 30}});
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome.output, expected.output);
  EXPECT_EQ(outcome.status, 1);
  // The worker's block takes seconds; the run's end does not wait for it.
  EXPECT_LT(took, std::chrono::seconds(2));
}

}  // namespace
}  // namespace tarnwick
