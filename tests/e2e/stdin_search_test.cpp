// The whole run over standard input: arguments in, bytes and status out.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_runner.h"
#include "support/report_text.h"
#include "support/temp_tree.h"

namespace tarnwick::testing {
namespace {

// Runs the program with chosen arguments and standard input, then compares its output, error
// report and exit status with exact expected bytes. A table of cases drives one parameterized test
// for short inputs. Separate tests cover what a row cannot express: the address in a failure
// report, very long input, other kinds of standard input, and a pipe that stays open. Most go
// through RunBinary, which returns an Outcome once the run is over; the last one forks and polls
// by itself because it must watch a process whose input has not ended.
const std::string kUsage =
    "Tarnwick.exe\r\n"
    "Copyright (C) 2026 The Tarnwick developers\r\n"
    "missing arguments\r\n"
    " -i -l -c -v pattern filepattern\r\n"
    " -i : case insensitive\r\n"
    " -l : list filenames only\r\n"
    " -c : count lines\r\n"
    " -v : inverse - show only non-mathing lines\r\n";

// Rows fill these fields by position, so a row that gives windowsDiffers must also spell out
// status and reportMessage, even as 0 and "". Rows that stop after output expect status 0 and an
// empty error stream.
struct StdinCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  std::string output;
  int status = 0;
  std::string reportMessage = "";  // the failure report's message line, if any
  // Why tarnwick.exe writes other bytes, if it does: it reads and writes a
  // pipe in the ANSI code page 1252, not UTF-8.
  const char* windowsDiffers = nullptr;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of StdinCase. It makes a failing case print its name instead of a dump of the object.
void PrintTo(const StdinCase& c, std::ostream* out) { *out << c.name; }

class StdinSearchTest : public ::testing::TestWithParam<StdinCase> {};

TEST_P(StdinSearchTest, WritesExactlyThisAndExits) {
  const StdinCase& c = GetParam();
  if (RunsWindowsBinary() && c.windowsDiffers != nullptr) GTEST_SKIP() << c.windowsDiffers;
  const Outcome outcome = RunBinary({.arguments = c.arguments, .input = c.input});
  EXPECT_EQ(outcome.output, c.output);
  EXPECT_EQ(outcome.status, c.status);
  // An empty reportMessage is a check too: the error stream must then hold nothing at all.
  if (c.reportMessage.empty()) {
    EXPECT_EQ(outcome.errors, "");
  } else {
    EXPECT_EQ(ReportMessage(outcome.errors), c.reportMessage);
    // The report closes with a line end followed by an empty line, hence two CR LF pairs.
    EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - 4), "\r\n\r\n");
  }
}

// Names become part of the test names, so they must be unique and hold only letters, digits or
// underscores. Literals are split after a hex escape because "\x1Acd" would read c and d as
// further hex digits. NulKept passes lengths since a plain literal would stop at the NUL: 13 bytes
// of header, 3 of text and 2 of line end make 18. Some rows work as pairs: BadPatternNoInput
// succeeds where BadPattern, given one line, fails; CtrlZEndsLine has 0x1A inside a line and
// reading goes on, while CtrlZEndsInput has it at a line's start and nothing after it appears.
INSTANTIATE_TEST_SUITE_P(
    Table, StdinSearchTest,
    ::testing::Values(
        StdinCase{"Basic", {"-i", "ALPHA"}, "alpha\r\nbeta\n", "File: stdin\r\nalpha\r\n"},
        StdinCase{"NoArguments", {}, "never read\n", kUsage},
        StdinCase{"OnlyEmptyArguments", {"", ""}, "x\n", kUsage},
        StdinCase{"EmptyArgumentDropped", {"", "b", ""}, "a\nb\n", "File: stdin\r\nb\r\n"},
        StdinCase{"UnknownOptionUsageThenSearch", {"a", "-x"}, "a\n", kUsage + "File: stdin\r\na\r\n"},
        StdinCase{"TwoUnknownOptions", {"-C", "--", "z"}, "", kUsage + kUsage},
        StdinCase{"OptionsAnywhere", {"b", "-v"}, "a\nb\n", "File: stdin\r\na\r\n"},
        StdinCase{"SecondLetterOnly", {"-cv", "a"}, "a\nb\na\n", "File: stdin\r\n2 matches\r\n"},
        StdinCase{"CountZeroNoHeader", {"-c", "zzz"}, "a\n", "0 matches\r\n"},
        StdinCase{"CountOne", {"-count", "a"}, "a\n", "File: stdin\r\n1 matches\r\n"},
        StdinCase{"ListOnce", {"-l", "a"}, "a\na\na\n", "File: stdin\r\n"},
        StdinCase{"ListAndCount", {"-l", "-c", "a"}, "a\na\n", "File: stdin\r\n0 matches\r\n"},
        StdinCase{"InverseEmptyLines", {"-v", "^$"}, "\n\nx\n", "File: stdin\r\n\r\n\r\nx\r\n"},
        StdinCase{"EmptyPatternNeverMatchesEmpty", {"x*"}, "\nx\nabc\n", "File: stdin\r\nx\r\n"},
        StdinCase{"FoldedEscapes", {"-i", "\\W"}, "ab\n", "File: stdin\r\nab\r\n"},
        StdinCase{"FoldOnlyAscii", {"-i", "\xC3\xA9"}, "\xC3\x89\n", ""},
        StdinCase{"PrintedAsRead", {"-i", "abc"}, "xABCx\n", "File: stdin\r\nxABCx\r\n"},
        StdinCase{"SingleDashIsPattern", {"-"}, "a-b\nab\n", "File: stdin\r\na-b\r\n"},
        StdinCase{"CtrlZEndsLine",
                  {"."},
                  "ab\x1A"
                  "cd\r\n",
                  "File: stdin\r\nab\r\ncd\r\n"},
        StdinCase{"CtrlZEndsInput",
                  {"-v", "x"},
                  "\r\n\x1A"
                  "cd\r\n",
                  "File: stdin\r\n\r\n"},
        StdinCase{"LoneCrDropped", {"ab"}, "a\rb\n", "File: stdin\r\nab\r\n"},
        StdinCase{"NulKept", {"a.b"}, std::string("a\0b\n", 4), std::string("File: stdin\r\na\0b\r\n", 18)},
        StdinCase{"IllFormedInputReplaced",
                  {"-v", "zz"},
                  "a\xFF"
                  "b\n",
                  "File: stdin\r\na\xEF\xBF\xBD"
                  "b\r\n",
                  0,
                  "",
                  "FF is a character of code page 1252"},
        StdinCase{"MarkIsText",
                  {"^\xEF\xBB\xBFx"},
                  "\xEF\xBB\xBFx\n",
                  "File: stdin\r\n\xEF\xBB\xBFx\r\n",
                  0,
                  "",
                  "the mark's bytes are three characters of code page 1252"},
        StdinCase{"EmptyInputCount", {"-c"}, "", "0 matches\r\n"},
        StdinCase{"EmptyPatternWithInput",
                  {"-c"},
                  "x\n",
                  "",
                  1,
                  "A regular expression specified in RegEx is required."},
        StdinCase{"BadPatternNoInput", {"a(b"}, "", ""},
        StdinCase{
            "BadPattern", {"-c", "a(b"}, "x\n", "", 1, "Error in regular expression at offset 3: missing )."},
        StdinCase{"IllFormedPatternBytes",
                  {"a\xFF"},
                  "x\n",
                  "",
                  1,
                  "Error in regular expression at offset 1: invalid UTF-16 string.",
                  "Windows hands over arguments as UTF-16: no byte of them is ill-formed"},
        StdinCase{"NewlineAnyDollar", {"c$"}, "abc\f\nabcd\n", "File: stdin\r\nabc\f\r\n"}),
    [](const ::testing::TestParamInfo<StdinCase>& param) { return std::string(param.param.name); });

TEST(StdinSearchTest, FailureReportNamesKindModuleAndOffset) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "the Linux module name and addr2line; WindowsTest has the .exe's";
  const Outcome outcome = RunBinary({.arguments = {"a(b"}, .input = "x\n"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportHeadline(outcome.errors),
            "Exception ERegularExpressionError in module tarnwick at XXXXXXXX.");
  // The digits are the raise site's offset in the executable: addr2line
  // names the source line that raised the error.
  const std::size_t at = outcome.errors.find(" at ");
  // Must stop the test here: with npos, at + 4 would wrap round to a small index and pick
  // unrelated text as the offset.
  ASSERT_NE(at, std::string::npos);
  // Taken from the raw report, because the headline compared above has XXXXXXXX where the eight
  // digits stand.
  const std::string offset = outcome.errors.substr(at + 4, 8);
  // Errors of the shell and of addr2line are discarded, so a missing tool shows up only as empty
  // output, which the check on got turns into a skip.
  const std::string command = "addr2line -e '" + TarnwickPath() + "' 0x" + offset + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char place[4096] = {};
  // Reading one byte less than the zeroed buffer holds keeps a terminating NUL for the std::string
  // built from it.
  const std::size_t got = fread(place, 1, sizeof place - 1, pipe);
  pclose(pipe);
  if (got == 0) GTEST_SKIP() << "addr2line is not available";
  EXPECT_NE(std::string(place).find("pattern_matcher.cpp"), std::string::npos) << place;
}

// A match that needs the regex engine to recurse deeper than its stack holds
// ends as a search that reached the engine's limits: no match, and the run
// goes on, on every platform.
TEST(StdinSearchTest, RecursionDeeperThanTheStackIsNoMatch) {
  // The long line does fit the pattern in principle, so a count of 2 would mean it was matched;
  // the expected 1 comes from "ac" alone, which also proves that the search went on to the next
  // line.
  const std::string deep = std::string(3'000'000, 'a') + "c";
  const Outcome outcome = RunBinary({.arguments = {"-c", "(a|b)*c"}, .input = deep + "\nac\n"});
  EXPECT_EQ(outcome.output, "File: stdin\r\n1 matches\r\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
}

TEST(StdinSearchTest, LongLinesAndManyLinesArriveWhole) {
  // The 3 extra bytes keep the line's length off a multiple of any larger power of two, so its end
  // does not coincide with the end of such a block.
  const std::string longLine(8 * 1024 * 1024 + 3, 'q');
  std::string many;
  for (int i = 0; i < 50000; ++i) many += "line " + std::to_string(i) + "\n";
  // Numbers below 50000 that start with 4 are 1 + 10 + 100 + 1000 + 10000 = 11111; the long line,
  // matched by q$, makes 11112. A lost or split line would change the count.
  const Outcome outcome = RunBinary({.arguments = {"-c", "q$|line 4"}, .input = many + longLine + "\n"});
  EXPECT_EQ(outcome.output, "File: stdin\r\n11112 matches\r\n");

  // This input has no final newline: the last line must still be found, and is written with a CR
  // LF of its own.
  const Outcome echoed = RunBinary({.arguments = {"q"}, .input = longLine});
  EXPECT_EQ(echoed.output, "File: stdin\r\n" + longLine + "\r\n");
}

TEST(StdinSearchTest, StandardInputFromAFileAndClosed) {
  const Outcome fromFile = RunBinary({.arguments = {"b"}, .input = "a\nb\n", .stdinKind = StdinKind::File});
  EXPECT_EQ(fromFile.output, "File: stdin\r\nb\r\n");

  // A plain return rather than a skip, so the file half above still counts as a passed test.
  if (RunsWindowsBinary()) return;  // WindowsStreamTest has Wine's answer
  const Outcome closed = RunBinary({.arguments = {"b"}, .stdinKind = StdinKind::Closed});
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(ReportMessage(closed.errors), "I/O error 6.");
}

// A pipe is read on a thread of its own, a file on the searching thread:
// the same bytes give the same output either way, through every edge of the
// blocks and of the ring, up to the 0x1A that ends the input.
TEST(StdinSearchTest, FromAPipeWritesWhatTheSameBytesFromAFileWrite) {
  // The fixed seed and the plain modulo give the same bytes with every standard library; the
  // standard distributions do not promise that.
  std::mt19937 random(20270102);
  // A braced list, not a string literal, so sizeof is 5 and no NUL gets among the choices.
  static constexpr char kBytes[] = {'e', 'x', '\n', '\r', 0x1A};
  std::string input;
  while (input.size() < 3 * 1024 * 1024) {
    input += "line ";
    for (int n = static_cast<int>(random() % 40); n > 0; --n)
      input.push_back(kBytes[random() % sizeof kBytes]);
    if (input.back() == 0x1A) input.back() = 'x';
    input += random() % 2 == 0 ? "\n" : "\r\n";
  }
  // The mark stands at the start of a line, where it ends the input instead of just the line.
  input +=
      "\x1A"
      "after the end\n";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"e"}, {"-v", "e"}, {"-c", "x$"}}) {
    const Outcome fromPipe = RunBinary({.arguments = arguments, .input = input});
    const Outcome fromFile = RunBinary({.arguments = arguments, .input = input, .stdinKind = StdinKind::File});
    EXPECT_EQ(fromPipe.status, 0);
    EXPECT_EQ(fromPipe.errors, "");
    // Keeps two equally empty results from passing as equal. Even the shortest count with a header
    // is longer: 13 bytes of header and 11 for "1 matches" with its line end make 24, whereas "0
    // matches" alone has 11.
    EXPECT_GT(fromPipe.output.size(), 20u);
    EXPECT_EQ(fromPipe.output, fromFile.output) << arguments.back();
    // The run with pattern e is the one that would show this text if reading went past the mark,
    // since -v e leaves out lines containing an e and -c prints no lines.
    EXPECT_EQ(fromPipe.output.find("after the end"), std::string::npos);
  }
}

// The pattern fails at the first line while the pipe stays open, the
// reading thread inside a read that no data ends: the run ends at once.
TEST(StdinSearchTest, AnErrorWhileThePipeStaysOpenEndsTheRunAtOnce) {
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // Also closes the child's copy of the pipe's write end, so that the parent alone decides when
    // the input ends.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    Execute(CommandFor({"("}));
  }
  close(input[0]);
  // One complete line is enough to bring the pattern "(" into use and make it fail; the write end
  // then stays open, so the child sees no end of input.
  ASSERT_EQ(write(input[1], "a\n", 2), 2);
  int status = 0;
  pid_t ended = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // WNOHANG returns 0 while the child runs. A blocking wait would hang the whole test program in
  // just the case this test is meant to catch.
  while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    // Kills and reaps a child that overran the deadline, leaving ended at 0 so that the assertion
    // below still fails.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  // Closed only after the wait: closing it earlier would end the child's read and let a run that
  // hangs on open input pass.
  close(input[1]);
  ASSERT_EQ(ended, child) << "still running with its input open";
  // The exit status has meaning only after a normal exit, so death by a signal is ruled out first.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace tarnwick::testing
