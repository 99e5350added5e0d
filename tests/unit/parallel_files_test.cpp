// Files searched on several threads under bounds small enough to be
// reached: the output, errors and status are those of one file after
// another, whatever the timing of the workers.
#include "driver/parallel_files.h"

#include <cstdlib>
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
            ASSERT_EQ(outcome.output, expected.output) << length << " after " << before << ", " << options.size()
                                                       << " options, blocks of " << block << ", file " << file;
          }
        }
      }
    }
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

}  // namespace
}  // namespace tarnwick
