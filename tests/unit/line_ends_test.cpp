#include "common/line_ends.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/text.h"
#include "reference/split_lines.h"
#include "support/case_name.h"

namespace tarnwick {
namespace {

struct SplitCase {
  Text text;
  std::vector<Text> lines;
};

class SplitLinesTest : public ::testing::TestWithParam<SplitCase> {};

// The same table over UTF-16 text and over bytes: the one splitter serves both.
TEST_P(SplitLinesTest, AtCrLfAndCrLf) {
  EXPECT_EQ(SplitLines(TextView(GetParam().text)), GetParam().lines);
  std::string bytes(GetParam().text.begin(), GetParam().text.end());
  std::vector<Text> lines;
  for (const std::string& line : SplitLines(std::string_view(bytes)))
    lines.emplace_back(line.begin(), line.end());
  EXPECT_EQ(lines, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Table, SplitLinesTest,
                         ::testing::Values(SplitCase{u"", {}}, SplitCase{u"a\r\nb\r\n", {u"a", u"b"}},
                                           SplitCase{u"a\n\rb", {u"a", u"", u"b"}},
                                           SplitCase{u"a\rb", {u"a", u"b"}}, SplitCase{u"a", {u"a"}},
                                           SplitCase{u"\n", {u""}}, SplitCase{u"\n\n", {u"", u""}},
                                           SplitCase{u"\r\r\n", {u"", u""}},
                                           SplitCase{Text(u"a\0b\x1A\f\n", 6), {Text(u"a\0b\x1A\f", 5)}}),
                         [](const ::testing::TestParamInfo<SplitCase>& param) {
                           const SplitCase& c = param.param;
                           return tarnwick::testing::CaseName({c.text});
                         });

struct WholeLinesCase {
  std::string text;
  std::size_t from;
  std::size_t end;
};

class WholeLinesEndTest : public ::testing::TestWithParam<WholeLinesCase> {};

TEST_P(WholeLinesEndTest, AfterTheLastLineEndThatIsSure) {
  EXPECT_EQ(WholeLinesEnd(std::string_view(GetParam().text), GetParam().from), GetParam().end);
}

// A CR at the very end may be the first half of CR LF: the lines up to it wait.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeLinesEndTest,
    ::testing::Values(WholeLinesCase{"", 0, 0}, WholeLinesCase{"abc", 0, 0}, WholeLinesCase{"a\nb", 0, 2},
                      WholeLinesCase{"a\r\nb\n", 0, 5}, WholeLinesCase{"a\r", 0, 0},
                      WholeLinesCase{"a\nb\r", 0, 2}, WholeLinesCase{"a\n\r", 0, 2},
                      WholeLinesCase{"a\nbc", 3, 0}, WholeLinesCase{"a\nb\nc", 2, 4},
                      // Longer than the eight bytes looked at together, with
                      // bytes one bit away from CR and LF around the ends.
                      WholeLinesCase{std::string(20, 'x') + "\n" + std::string(13, 'y'), 0, 21},
                      WholeLinesCase{"\r" + std::string(29, '\x8A'), 0, 1},
                      WholeLinesCase{"ab\n" + std::string(17, '\x0B') + "\x0C\x8D\x0E", 0, 3},
                      WholeLinesCase{"a\n" + std::string(9, '\x0A' + 1) + "\r", 0, 2},
                      WholeLinesCase{std::string(16, 'z') + "\r\n" + std::string(16, 'z'), 18, 0},
                      WholeLinesCase{std::string(40, 'q'), 0, 0}),
    [](const ::testing::TestParamInfo<WholeLinesCase>& param) {
      const WholeLinesCase& c = param.param;
      return tarnwick::testing::CaseName({c.text, c.from});
    });

// Counting lines between two points agrees with stepping through them, for
// texts long enough that the counters are emptied several times on the way,
// with LF-only stretches and stretches that hold CRs.
TEST(CountLinesTest, AgreesWithSteppingThroughTheLines) {
  std::mt19937 random(7);
  const char units[] = {'a', '\n', '\n', '\r', '\x8A', '\x0B', 'z'};
  for (int round = 0; round < 200; ++round) {
    std::string text(std::uniform_int_distribution<std::size_t>(1, 12000)(random), 'x');
    const bool withCr = round % 2 == 0;
    for (char& unit : text) {
      do {
        unit = units[std::uniform_int_distribution<std::size_t>(0, 6)(random)];
      } while (!withCr && unit == '\r');
      if (std::uniform_int_distribution<int>(0, 9)(random) != 0) unit = 'a';
    }
    std::size_t stepped = 0;
    ForEachLine(std::string_view(text), [&stepped](std::string_view) { return ++stepped, true; });
    EXPECT_EQ(LineEnds<char>(text).CountLines(0, text.size()), stepped) << "round " << round;
  }
  const std::string onlyLineEnds(10000, '\n');
  EXPECT_EQ(LineEnds<char>(onlyLineEnds).CountLines(0, onlyLineEnds.size()), onlyLineEnds.size());
}

}  // namespace
}  // namespace tarnwick
