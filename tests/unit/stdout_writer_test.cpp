#include "common/stdout_writer.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/platform.h"
#include "support/raises_error.h"
#include "support/scripted_stream.h"

namespace tarnwick {
namespace {

using testing::RaisesError;
using testing::ScriptedStream;

platform::ErrorCode RaisedCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::EInOutError);
    return error.Message() == u"Disk full" ? 101 : 1;
  }
  return 0;
}

TEST(StdoutWriterTest, PiecesNumbersAndLineEnds) {
  ScriptedStream stream;
  StdoutWriter writer(stream);
  writer.WriteLine({u"File: ", u"\u00E9\U0001F600"});
  writer.WriteLine({std::int32_t{0}, u" matches"});
  writer.WriteLine({std::int32_t{-2147483647 - 1}});
  writer.WriteLine({u""});
  EXPECT_TRUE(stream.written.empty()) << "a pipe gets full blocks only";
  writer.FlushAtProcessEnd();
  // A pipe takes the system code page: UTF-8 on Linux; on Windows the ANSI
  // code page (1252 under the test locale), which has no emoji: each half of
  // its surrogate pair becomes the default character.
  const std::string name =
      platform::SystemAnsiCodePage() == platform::kUtf8CodePage ? "\xC3\xA9\xF0\x9F\x98\x80" : "\xE9??";
  if (platform::SystemAnsiCodePage() != platform::kUtf8CodePage && platform::SystemAnsiCodePage() != 1252) {
    GTEST_SKIP() << "no expectations for code page " << platform::SystemAnsiCodePage();
  }
  EXPECT_EQ(stream.written, "File: " + name + "\r\n0 matches\r\n-2147483648\r\n\r\n");
}

TEST(StdoutWriterTest, FilesAndPipesGetFullBlocksConsolesEveryLine) {
  for (platform::FileType type :
       {platform::FileType::Pipe, platform::FileType::Disk, platform::FileType::Char}) {
    ScriptedStream stream;
    stream.type = type;
    StdoutWriter writer(stream, 8);
    writer.WriteLine({u"abcde"});  // 7 bytes
    writer.WriteLine({u"fg"});     // 4 bytes: fills the block
    if (type == platform::FileType::Char) {
      EXPECT_EQ(stream.writes, (std::vector<std::size_t>{7, 4}));
    } else {
      EXPECT_EQ(stream.writes, (std::vector<std::size_t>{8}));
    }
    writer.FlushAtProcessEnd();
    EXPECT_EQ(stream.written, "abcde\r\nfg\r\n");
  }
}

TEST(StdoutWriterTest, FailedBlockIsReportedAtTheEndOfItsLineAndLost) {
  ScriptedStream stream;
  stream.failingWrites = {{1, platform::error_code::kDiskFull}};
  StdoutWriter writer(stream, 4);
  // The first block fails in the middle of the line; the rest of the line is
  // still written before the error is raised.
  EXPECT_EQ(RaisedCode([&] { writer.WriteLine({u"abcdef"}); }), 101);
  EXPECT_EQ(RaisedCode([&] { writer.WriteLine({u"x"}); }), 0) << "the error was cleared";
  writer.FlushAtProcessEnd();
  EXPECT_EQ(stream.written, "ef\r\nx\r\n");
}

TEST(StdoutWriterTest, UnusableOutputFailsEveryLineWith105) {
  ScriptedStream stream;
  stream.type = platform::FileType::Unusable;
  StdoutWriter writer(stream);
  for (int line = 0; line < 2; ++line) {
    EXPECT_TRUE(RaisesError(ErrorKind::EInOutError, u"I/O error 105", [&] { writer.WriteLine({u"a"}); }));
  }
  writer.FlushAtProcessEnd();
  EXPECT_TRUE(stream.writes.empty());
}

TEST(StdoutWriterTest, FailedFlushBetweenLinesIsRaisedAtTheNextLine) {
  ScriptedStream stream;
  stream.failingWrites = {{1, platform::error_code::kNoData}};
  StdoutWriter writer(stream);
  writer.WriteLine({u"a"});
  writer.Flush();
  EXPECT_TRUE(RaisesError(ErrorKind::EInOutError, u"I/O error 232", [&] { writer.WriteLine({u"b"}); }));
}

TEST(StdoutWriterTest, ProcessEndFlushFailureIsNotReported) {
  ScriptedStream stream;
  stream.failingWrites = {{1, platform::error_code::kNoData}};
  StdoutWriter writer(stream);
  writer.WriteLine({u"a"});
  writer.FlushAtProcessEnd();
  EXPECT_EQ(stream.writes.size(), 1u);
}

// Output held for a source that may yet be refused: nothing is written while
// it is held, however much it grows, it then goes out in order with what came
// before, and an error that ends the run first leaves it unwritten.
TEST(StdoutWriterTest, HeldOutputIsWrittenOnlyWhenReleased) {
  for (platform::FileType type : {platform::FileType::Pipe, platform::FileType::Char}) {
    ScriptedStream stream;
    stream.type = type;
    StdoutWriter writer(stream, 8);
    writer.WriteLine({u"ab"});
    const std::size_t writesBefore = stream.writes.size();
    writer.Withhold();
    writer.WriteLine({u"0123456789"});
    writer.WriteLine({u"cd"});
    writer.Flush();
    EXPECT_EQ(stream.writes.size(), writesBefore) << "written while held";
    EXPECT_EQ(writer.WithheldSize(), 16u);
    writer.Release();
    EXPECT_EQ(writer.WithheldSize(), 0u);
    writer.WriteLine({u"e"});
    writer.FlushAtProcessEnd();
    EXPECT_EQ(stream.written, "ab\r\n0123456789\r\ncd\r\ne\r\n");
  }

  ScriptedStream stream;
  StdoutWriter writer(stream, 8);
  writer.WriteLine({u"ab"});
  writer.Withhold();
  writer.WriteLine({u"0123456789"});
  writer.FlushAtProcessEnd();
  EXPECT_EQ(stream.written, "ab\r\n") << "held output written after an error";
}

TEST(StdoutWriterTest, UnusableOutputFailsAtTheReleaseOfHeldOutput) {
  ScriptedStream stream;
  stream.type = platform::FileType::Unusable;
  StdoutWriter writer(stream);
  writer.Withhold();
  writer.WriteLine({u"a"});
  EXPECT_TRUE(RaisesError(ErrorKind::EInOutError, u"I/O error 105", [&] { writer.Release(); }));
}

// Lines that another writer encoded, handed over in blocks of any size, are
// written as those lines written one by one would be: the same bytes, the
// same writes, and a failed write raised at the end of the same line.
TEST(StdoutWriterTest, EncodedLinesInBlocksFailWhereLinesOneByOneFail) {
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += std::string(i % 7 == 0 ? 30 : i % 5, 'a' + i % 26) + "\r\n";
  struct Outcome {
    std::string written;
    int writes = 0;
    std::size_t raisedAt = 0;  // bytes handed over when the error came; 0 for none
    bool operator==(const Outcome&) const = default;
  };
  for (const std::size_t capacity : {1U, 2U, 3U, 7U, 16U, 64U}) {
    for (int failing = 0; failing <= 6; ++failing) {
      auto run = [&](auto&& write) {
        testing::ScriptedStream stream;
        if (failing > 0) stream.failingWrites = {{failing, platform::error_code::kDiskFull}};
        Outcome outcome;
        {
          StdoutWriter writer(stream, capacity);
          try {
            write(writer, outcome.raisedAt);
            outcome.raisedAt = 0;
          } catch (const Error&) {
          }
          writer.FlushAtProcessEnd();
        }
        outcome.written = stream.written;
        outcome.writes = static_cast<int>(stream.writes.size());
        return outcome;
      };
      const Outcome oneByOne = run([&](StdoutWriter& writer, std::size_t& handed) {
        for (std::size_t at = 0; at < lines.size();) {
          const std::size_t end = lines.find("\r\n", at);
          handed = end + 2;
          writer.WriteEncodedLine(std::string_view(lines).substr(at, end - at));
          at = end + 2;
        }
      });
      for (const std::size_t block : {1U, 2U, 5U, 13U, 1000U}) {
        const Outcome inBlocks = run([&](StdoutWriter& writer, std::size_t& handed) {
          for (std::size_t at = 0; at < lines.size(); at += block) {
            const std::string_view part = std::string_view(lines).substr(at, block);
            // Raised at a line end within the block: where is told by the
            // bytes written, compared below.
            handed = lines.find("\r\n", at) + 2;
            writer.WriteEncodedLines(part);
          }
        });
        EXPECT_EQ(inBlocks.written, oneByOne.written) << capacity << " " << failing << " " << block;
        EXPECT_EQ(inBlocks.writes, oneByOne.writes) << capacity << " " << failing << " " << block;
        EXPECT_EQ(inBlocks.raisedAt != 0, oneByOne.raisedAt != 0) << capacity << " " << failing << " " << block;
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
