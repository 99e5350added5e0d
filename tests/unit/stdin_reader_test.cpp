/*
 * Drives StdinReader over scripted streams and checks the lines it delivers, the errors it raises
 * and how it treats the stream. Callers must ask AtEndOfInput before each line, then take the line
 * whole with ReadInputLine or in pieces with ReadInputLinePart while LineGoesOn. Asking for the
 * end can itself read from the stream, so it can raise an error as well. The results must not
 * depend on how the input is cut into reads, buffers or parts.
 */
#include "sources/stdin_reader.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/platform.h"
#include "support/scripted_stream.h"

namespace tarnwick {
namespace {

using testing::ScriptedStream;

// Every line the reader delivers, read the way the standard input source
// reads them.
std::vector<Text> ReadAll(StdinReader& reader) {
  std::vector<Text> lines;
  Text line;
  // The end test comes first because an empty input has no lines, while an empty line is still
  // delivered as one.
  while (!reader.AtEndOfInput()) {
    reader.ReadInputLine(line);
    lines.push_back(line);
  }
  return lines;
}

// The same, each line read in parts of at least `longest` bytes and put
// together again.
std::vector<Text> ReadAllInParts(StdinReader& reader, std::size_t longest) {
  std::vector<Text> lines;
  while (!reader.AtEndOfInput()) {
    std::string bytes(reader.ReadInputLinePart(longest));
    while (reader.LineGoesOn()) bytes += reader.ReadInputLinePart(longest);
    // Decoding waits until the parts are joined, so that a character whose bytes fall into two
    // parts comes out whole.
    lines.push_back(platform::MultiByteToWideChar(reader.InputCodePage(), bytes));
  }
  return lines;
}

// The input cut into reads of `size` bytes (the last one shorter).
ScriptedStream InReadsOf(const std::string& input, std::size_t size) {
  ScriptedStream stream;
  // Five bytes in reads of 2 become 2, 2 and 1; an empty input scripts no reads at all.
  for (std::size_t at = 0; at < input.size(); at += size) stream.reads.push_back({input.substr(at, size)});
  return stream;
}

struct LineCase {
  std::string input;
  std::vector<Text> lines;
};

class StdinLinesTest : public ::testing::TestWithParam<LineCase> {};

// A buffer of one byte puts every boundary between two buffers, and a read of 100000 bytes brings
// each input in at once. Reading uses up the script, so each reader gets a fresh stream.
TEST_P(StdinLinesTest, SameLinesWhateverTheReadAndBufferSizes) {
  for (std::size_t readSize : {1u, 2u, 3u, 7u, 64u, 100000u}) {
    for (std::size_t capacity : {1u, 2u, 5u, 128u, 65536u}) {
      ScriptedStream stream = InReadsOf(GetParam().input, readSize);
      StdinReader reader(stream, nullptr, capacity);
      EXPECT_EQ(ReadAll(reader), GetParam().lines) << "reads of " << readSize << ", buffer " << capacity;
      for (std::size_t longest : {1u, 2u, 3u, 200u}) {
        ScriptedStream again = InReadsOf(GetParam().input, readSize);
        StdinReader inParts(again, nullptr, capacity);
        EXPECT_EQ(ReadAllInParts(inParts, longest), GetParam().lines)
            << "reads of " << readSize << ", buffer " << capacity << ", parts of " << longest;
      }
    }
  }
}

// A line feed ends a line and carriage returns are dropped wherever they stand, so a\rb is the
// line ab. The byte 0x1A has two effects: within a line it ends that line and reading goes on, so
// ab, 0x1A, cd gives two lines; where a line would begin it ends the input, and the cd after it is
// not delivered. A carriage return before it already counts as the line having begun.
INSTANTIATE_TEST_SUITE_P(
    Table, StdinLinesTest,
    ::testing::Values(
        LineCase{"", {}},
        LineCase{"a\r\nb\r\n", {u"a", u"b"}},
        LineCase{"a\nb", {u"a", u"b"}},
        LineCase{"a\rb\n", {u"ab"}},
        LineCase{"a\r\r\n", {u"a"}},
        LineCase{"\r\n\r\n", {u"", u""}},
        LineCase{"ab\x1A" "cd\r\n", {u"ab", u"cd"}},
        LineCase{"\r\n\x1A" "cd\r\n", {u""}},
        LineCase{"ab\r\x1A" "cd", {u"ab", u"cd"}},
        LineCase{"ab\r", {u"ab"}},
        LineCase{"\x1A", {}},
        LineCase{"a\n\n", {u"a", u""}},
        LineCase{std::string("n\0l\n", 4), {Text(u"n\0l", 3)}},
        LineCase{std::string(300, 'x') + "\n", {Text(300, u'x')}},
        // ASCII only: the expected lines hold for every input code page
        // (DecodedInTheSystemCodePage covers the others).
        LineCase{std::string(250, 'x') + "\r" + std::string(250, 'y') + "\r\nez\r\x1A",
                 {Text(250, u'x') + Text(250, u'y'), u"ez"}}));

// A pipe's bytes are decoded in the system's code page: UTF-8 on Linux, the
// ANSI code page on Windows (1252 under the test locale). A byte-order mark is
// text like any other.
TEST(StdinReaderTest, DecodedInTheSystemCodePage) {
  struct Case {
    std::string input;
    Text inUtf8;
    Text in1252;
  };
  // In UTF-8 the stray C3 becomes one replacement character and the parenthesis after it survives;
  // in 1252 every byte is a character of its own.
  for (const Case& c : {Case{"\xEF\xBB\xBFmark\n", u"\uFEFFmark", u"\u00EF\u00BB\u00BFmark"},
                        Case{"caf\xC3\xA9 \xE2\x82\xAC\n", u"caf\u00E9 \u20AC", u"caf\u00C3\u00A9 \u00E2\u201A\u00AC"},
                        Case{"bad \xC3( \xFF\n", u"bad \uFFFD( \uFFFD", u"bad \u00C3( \u00FF"}}) {
    for (std::size_t readSize : {1u, 2u, 100u}) {
      ScriptedStream stream = InReadsOf(c.input, readSize);
      // With two bytes of buffer, the three-byte sequences cannot fit in it whole.
      StdinReader reader(stream, nullptr, 2);
      const std::vector<Text> lines = ReadAll(reader);
      switch (platform::SystemAnsiCodePage()) {
        case platform::kUtf8CodePage: EXPECT_EQ(lines, std::vector<Text>{c.inUtf8}); break;
        case 1252: EXPECT_EQ(lines, std::vector<Text>{c.in1252}); break;
        default: GTEST_SKIP() << "no expectations for code page " << platform::SystemAnsiCodePage();
      }
    }
  }
}

// The first end of data closes the line a; the end test that follows asks the stream again instead
// of relying on that answer.
TEST(StdinReaderTest, OneExtraReadAfterALastLineWithoutLineEnd) {
  ScriptedStream stream;
  stream.reads = {{"a"}};
  StdinReader reader(stream, nullptr);
  EXPECT_EQ(ReadAll(reader), std::vector<Text>{u"a"});
  // "a", end of data, and end of data once more.
  EXPECT_EQ(stream.readCalls, 3);
}

TEST(StdinReaderTest, FailedReadDiscardsThePartialLineAndRaises) {
  ScriptedStream stream;
  stream.reads = {{"first\npart"}, {"", 1117}};
  StdinReader reader(stream, nullptr);
  Text line;
  ASSERT_FALSE(reader.AtEndOfInput());
  reader.ReadInputLine(line);
  EXPECT_EQ(line, u"first");
  // The end test succeeds because part is already buffered; the failure shows only when the reader
  // wants the rest of that line.
  ASSERT_FALSE(reader.AtEndOfInput());
  try {
    reader.ReadInputLine(line);
    FAIL() << "no error raised";
  } catch (const Error& error) {
    EXPECT_EQ(error.Kind(), ErrorKind::EInOutError);
    // This code is reported by its number, whereas access denied, in the next test, has a text of
    // its own.
    EXPECT_EQ(error.Message(), u"I/O error 1117");
  }
}

// The reader needs a first byte to tell whether the input is empty, so the error comes before any
// line is asked for.
TEST(StdinReaderTest, FailedFirstReadRaisesFromTheEndTest) {
  ScriptedStream stream;
  stream.reads = {{"", platform::error_code::kAccessDenied}};
  StdinReader reader(stream, nullptr);
  try {
    reader.AtEndOfInput();
    FAIL() << "no error raised";
  } catch (const Error& error) {
    EXPECT_EQ(error.Message(), u"File access denied");
  }
}

TEST(StdinReaderTest, SeekableInputIsLeftJustAfterTheEndingMark) {
  ScriptedStream stream;
  stream.type = platform::FileType::Disk;
  stream.reads = {{"a\n\x1A" "rest"}};
  StdinReader reader(stream, nullptr);
  EXPECT_EQ(ReadAll(reader), std::vector<Text>{u"a"});
  // The four bytes of rest were read ahead but not used, so the stream is moved back by 4; the
  // mark itself stays consumed.
  EXPECT_EQ(stream.seekedBack, 4u);
}

TEST(StdinReaderTest, WaitsOnlyAfterHandingOverOutput) {
  for (platform::FileType type : {platform::FileType::Pipe, platform::FileType::Disk}) {
    ScriptedStream stream;
    stream.type = type;
    stream.reads = {{"a\n"}, {"b\n"}};
    int flushes = 0;
    StdinReader reader(stream, [&] { ++flushes; });
    ReadAll(reader);
    // For a pipe the callback runs once per read, including the reads that find the end of data;
    // for a disk file it does not run.
    EXPECT_EQ(flushes, type == platform::FileType::Pipe ? stream.readCalls : 0);
  }
}

}  // namespace
}  // namespace tarnwick
