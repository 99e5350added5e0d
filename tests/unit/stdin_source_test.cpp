// Standard input's line rules, as the source applies them to its bytes and
// the search then splits them (as any file's), and as the reference reads
// them: the same lines whatever the sizes of the reads.
#include "sources/stdin_source.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "common/line_ends.h"
#include "platform/platform.h"
#include "reference/input_lines.h"
#include "support/case_name.h"
#include "support/raises_error.h"
#include "support/scripted_stream.h"

namespace tarnwick {
namespace {

using testing::ScriptedStream;

// Every line of the source, its bytes read `room` at a time.
std::vector<Text> ReadAll(StdinSource& source, std::size_t room) {
  std::string bytes;
  std::string block(room, '\0');
  while (const std::size_t count = source.Read(block.data(), room)) bytes.append(block.data(), count);
  std::vector<Text> lines;
  ForEachLine(std::string_view(bytes), [&](std::string_view line) {
    lines.push_back(platform::MultiByteToWideChar(source.Traits().codePage, line));
    return true;
  });
  return lines;
}

std::vector<Text> ReadAll(reference::InputLines& input) {
  std::vector<Text> lines;
  while (const std::optional<std::string> line = input.Next()) {
    lines.push_back(platform::MultiByteToWideChar(input.InputCodePage(), *line));
  }
  return lines;
}

// The input cut into reads of `size` bytes (the last one shorter).
ScriptedStream InReadsOf(const std::string& input, std::size_t size) {
  ScriptedStream stream;
  for (std::size_t at = 0; at < input.size(); at += size) stream.reads.push_back({input.substr(at, size)});
  return stream;
}

struct LineCase {
  std::string input;
  std::vector<Text> lines;
};

class StdinLinesTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(StdinLinesTest, SameLinesWhateverTheReadSizes) {
  for (std::size_t readSize : {1u, 2u, 3u, 7u, 64u, 100000u}) {
    for (std::size_t room : {1u, 2u, 5u, 128u, 65536u}) {
      ScriptedStream stream = InReadsOf(GetParam().input, readSize);
      StdinSource source(stream, nullptr);
      EXPECT_EQ(ReadAll(source, room), GetParam().lines) << "reads of " << readSize << ", room " << room;
    }
    ScriptedStream stream = InReadsOf(GetParam().input, readSize);
    reference::InputLines reference(stream, nullptr);
    EXPECT_EQ(ReadAll(reference), GetParam().lines) << "reference, reads of " << readSize;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StdinLinesTest,
    ::testing::Values(LineCase{"", {}}, LineCase{"a\r\nb\r\n", {u"a", u"b"}}, LineCase{"a\nb", {u"a", u"b"}},
                      LineCase{"a\rb\n", {u"ab"}}, LineCase{"a\r\r\n", {u"a"}},
                      LineCase{"\r\n\r\n", {u"", u""}},
                      LineCase{"ab\x1A"
                               "cd\r\n",
                               {u"ab", u"cd"}},
                      LineCase{"\r\n\x1A"
                               "cd\r\n",
                               {u""}},
                      LineCase{"ab\r\x1A"
                               "cd",
                               {u"ab", u"cd"}},
                      LineCase{"ab\r", {u"ab"}}, LineCase{"\r", {u""}}, LineCase{"a\n\r\r", {u"a", u""}},
                      LineCase{"a\n\r\x1A\x1A"
                               "b",
                               {u"a", u""}},
                      LineCase{"a\r", {u"a"}}, LineCase{"\x1A", {}}, LineCase{"a\n\n", {u"a", u""}},
                      LineCase{std::string("n\0l\n", 4), {Text(u"n\0l", 3)}},
                      LineCase{std::string(300, 'x') + "\n", {Text(300, u'x')}},
                      // ASCII only: the expected lines hold for every input code page
                      // (DecodedInTheSystemCodePage covers the others).
                      LineCase{std::string(250, 'x') + "\r" + std::string(250, 'y') + "\r\nez\r\x1A",
                               {Text(250, u'x') + Text(250, u'y'), u"ez"}}),
    [](const ::testing::TestParamInfo<LineCase>& param) {
      const LineCase& c = param.param;
      return tarnwick::testing::CaseName({c.input});
    });

// A pipe's bytes are decoded in the system's code page: UTF-8 on Linux, the
// ANSI code page on Windows (1252 under the test locale). A byte-order mark is
// text like any other.
TEST(StdinSourceTest, DecodedInTheSystemCodePage) {
  struct Case {
    std::string input;
    Text inUtf8;
    Text in1252;
  };
  for (const Case& c :
       {Case{"\xEF\xBB\xBFmark\n", u"\uFEFFmark", u"\u00EF\u00BB\u00BFmark"},
        Case{"caf\xC3\xA9 \xE2\x82\xAC\n", u"caf\u00E9 \u20AC", u"caf\u00C3\u00A9 \u00E2\u201A\u00AC"},
        Case{"bad \xC3( \xFF\n", u"bad \uFFFD( \uFFFD", u"bad \u00C3( \u00FF"}}) {
    for (std::size_t readSize : {1u, 2u, 100u}) {
      ScriptedStream stream = InReadsOf(c.input, readSize);
      StdinSource source(stream, nullptr);
      const std::vector<Text> lines = ReadAll(source, 2);
      switch (platform::SystemAnsiCodePage()) {
        case platform::kUtf8CodePage: EXPECT_EQ(lines, std::vector<Text>{c.inUtf8}); break;
        case 1252: EXPECT_EQ(lines, std::vector<Text>{c.in1252}); break;
        default: GTEST_SKIP() << "no expectations for code page " << platform::SystemAnsiCodePage();
      }
    }
  }
}

TEST(StdinSourceTest, OneExtraReadAfterALastLineWithoutLineEnd) {
  ScriptedStream stream;
  stream.reads = {{"a"}};
  StdinSource source(stream, nullptr);
  EXPECT_EQ(ReadAll(source, 100), std::vector<Text>{u"a"});
  // "a", end of data (which ends the line), and end of data once more.
  EXPECT_EQ(stream.readCalls, 3);
}

TEST(StdinSourceTest, FailedReadRaises) {
  ScriptedStream stream;
  stream.reads = {{"first\npart"}, {"", 1117}};
  StdinSource source(stream, nullptr);
  char bytes[100];
  EXPECT_EQ(source.Read(bytes, sizeof bytes), 10u);
  EXPECT_TRUE(testing::RaisesError(ErrorKind::EInOutError, u"I/O error 1117",
                                   [&] { source.Read(bytes, sizeof bytes); }));
}

TEST(StdinSourceTest, SeekableInputIsLeftJustAfterTheEndingMark) {
  ScriptedStream stream;
  stream.type = platform::FileType::Disk;
  stream.reads = {
      {"a\n\x1A"
       "rest"}};
  StdinSource source(stream, nullptr);
  EXPECT_EQ(ReadAll(source, 100), std::vector<Text>{u"a"});
  EXPECT_EQ(stream.seekedBack, 4u);
}

TEST(StdinSourceTest, WaitsOnlyAfterHandingOverOutput) {
  for (platform::FileType type : {platform::FileType::Pipe, platform::FileType::Disk}) {
    ScriptedStream stream;
    stream.type = type;
    stream.reads = {{"a\n"}, {"b\n"}};
    int flushes = 0;
    StdinSource source(stream, [&] { ++flushes; });
    ReadAll(source, 100);
    EXPECT_EQ(flushes, type == platform::FileType::Pipe ? stream.readCalls : 0);
  }
}

}  // namespace
}  // namespace tarnwick
