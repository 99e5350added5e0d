// Hostile input, end to end: lines of hundreds of megabytes, files of
// gigabytes, binary and ill-formed bytes, patterns that drive the regex
// engine to its limits, huge and odd directories, files that cannot be read
// or vanish, broken standard streams and signals. Every case must end as the
// rules say (a line qualifies or it does not, or a failure report and exit
// status 1), never with a crash, a hang or output silently lost.
//
// Tests whose names end in "Slow" move gigabytes; they have a ctest entry of
// their own (label "slow").
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "reference/reference_search.h"
#include "support/in_process_run.h"
#include "support/process_runner.h"
#include "support/report_text.h"
#include "support/sanitized.h"
#include "support/temp_tree.h"

namespace tarnwick::testing {
namespace {

const std::string kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page.";

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Equality of possibly enormous byte strings, described by sizes and the
// first difference instead of by their contents.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  auto around = [at](const std::string& bytes) {
    const std::size_t from = at < 20 ? 0 : at - 20;
    std::string shown;
    for (const char c : bytes.substr(from, 60)) {
      const auto byte = static_cast<unsigned char>(c);
      shown += byte >= 0x20 && byte < 0x7F ? std::string(1, c) : "\\x" + std::to_string(byte);
    }
    return shown;
  };
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " were expected; first difference at "
         << at << ": \"" << around(actual) << "\" instead of \"" << around(expected) << "\"";
}

// What the reference search gives for the same run, in this process: the
// reference for inputs too large or too random to write out by hand.
std::string ReferenceOutput(const std::vector<std::string>& arguments, const std::string& directory,
                            const std::string& input = "") {
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  InProcessRun run;
  for (const std::string& argument : arguments) run.arguments.push_back(Argument(argument));
  run.reads.push_back({input});
  reference::ReferenceSearch reference;
  const InProcessOutcome outcome = RunInProcess(run, &reference);
  EXPECT_EQ(outcome.status, 0) << outcome.report;
  std::filesystem::current_path(home);
  return outcome.output;
}

// --- One run, one expected end ---------------------------------------------

struct HostileCase {
  const char* name;
  std::vector<std::string> arguments;
  std::function<void(const TempDirectory&)> files;  // the tree the run starts in
  std::function<std::string()> input;               // standard input
  std::function<std::string()> output;              // exactly what is written
  int status = 0;
  std::string message;     // under status 1: the report's message
  long peakMemoryMiB = 0;  // the most the run may hold, where it is measured
  // Long enough that only a hang reaches it: the 300 MB lines take minutes
  // under the sanitizers on a busy machine.
  int timeoutSeconds = 600;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileRunTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRunTest, EndsAsTheRulesSay) {
  const HostileCase& c = GetParam();
  TempDirectory tree;
  if (c.files) c.files(tree);
  const Outcome outcome = RunBinary({.arguments = c.arguments,
                                     .input = c.input ? c.input() : std::string(),
                                     .workingDirectory = tree.Path(),
                                     .timeoutSeconds = c.timeoutSeconds});
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.status, c.status) << outcome.errors;
  EXPECT_TRUE(SameBytes(outcome.output, c.output()));
  if (c.status == 0) {
    EXPECT_EQ(outcome.errors, "");
  } else {
    EXPECT_EQ(ReportMessage(outcome.errors), c.message);
  }
  if (c.peakMemoryMiB > 0 && !kSanitized) {
    EXPECT_LE(outcome.peakMemoryKiB / 1024, c.peakMemoryMiB);
  }
}

constexpr std::size_t k300MB = 300'000'000;
constexpr std::size_t k10MB = 10'000'000;

std::function<std::string()> Bytes(std::string bytes) {
  return [bytes] { return bytes; };
}

INSTANTIATE_TEST_SUITE_P(
    LongLines, HostileRunTest,
    ::testing::Values(
        // The line is held whole however long it is, and written whole.
        HostileCase{"StdinLineOf300MBWrittenWhole",
                    {"ab$"},
                    nullptr,
                    [] { return std::string(k300MB, 'a') + "b\n"; },
                    [] { return "File: stdin\r\n" + std::string(k300MB, 'a') + "b\r\n"; },
                    0,
                    "",
                    3000},
        HostileCase{"StdinLineOf300MBInverted",
                    {"-v", "-c", "x"},
                    nullptr,
                    [] { return std::string(k300MB, 'a') + "\nx\n"; },
                    Bytes("File: stdin\r\n1 matches\r\n"),
                    0,
                    "",
                    3000},
        HostileCase{"FileLineOf300MBCounted",
                    {"-c", "ab$", "big.txt"},
                    [](const TempDirectory& tree) { tree.Write("big.txt", std::string(k300MB, 'a') + "b"); },
                    nullptr,
                    Bytes("File: big.txt\r\n1 matches\r\n"),
                    0,
                    "",
                    3000},
        HostileCase{"FileLineOf300MBInvertedWrittenWhole",
                    {"-v", "x", "big.txt"},
                    [](const TempDirectory& tree) {
                      tree.Write("big.txt", "x\r\n" + std::string(k300MB, 'a') + "\r\nx");
                    },
                    nullptr,
                    [] { return "File: big.txt\r\n" + std::string(k300MB, 'a') + "\r\n"; },
                    0,
                    "",
                    3000}),
    [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// The engine recurses once per repetition of a group: on a line of ten
// million characters that outgrows any stack. A search that would recurse
// deeper than the stack holds stops at the engine's recursion limit, so the
// line has no match and qualifies under -v. Where every match needs a literal that the line
// lacks, the engine is not run at all; the answer is the same.
std::string TenMillionAs() { return std::string(k10MB, 'a') + "\n"; }

INSTANTIATE_TEST_SUITE_P(
    RegexEngineLimits, HostileRunTest,
    ::testing::Values(HostileCase{"AlternationLoopWithoutItsLiteral",
                                  {"-c", "(a|b)*c"},
                                  nullptr,
                                  TenMillionAs,
                                  Bytes("0 matches\r\n")},
                      HostileCase{"AlternationLoopWithoutItsLiteralInverted",
                                  {"-c", "-v", "(?:a|ab)*x"},
                                  nullptr,
                                  TenMillionAs,
                                  Bytes("File: stdin\r\n1 matches\r\n")},
                      HostileCase{"RecursionOutgrowsTheStack",
                                  {"-c", "(a|b)*(?=c)"},
                                  nullptr,
                                  TenMillionAs,
                                  Bytes("0 matches\r\n"),
                                  0,
                                  "",
                                  1600},
                      // The lines before and after the one that reached the limit are
                      // searched as usual: bc and abc have a match, c has none.
                      HostileCase{"RecursionOutgrowsTheStackInverted",
                                  {"-v", "(a|b)*(?=c)"},
                                  nullptr,
                                  [] { return "bc\n" + TenMillionAs() + "abc\nc\n"; },
                                  [] { return "File: stdin\r\n" + std::string(k10MB, 'a') + "\r\nc\r\n"; },
                                  0,
                                  "",
                                  1600},
                      // Exponential backtracking stops at the match limit: no match.
                      HostileCase{"MatchLimit",
                                  {"-v", "^(a|aa)+$"},
                                  nullptr,
                                  Bytes(std::string(40, 'a') + "!\nb\n" + std::string(40, 'a') + "\n"),
                                  Bytes("File: stdin\r\n" + std::string(40, 'a') + "!\r\nb\r\n")},
                      // 100 groups need more than the 300 places of the offset vector.
                      HostileCase{"MoreGroupsThanTheOffsetVectorHolds",
                                  {"-c", Repeat("(a)", 100)},
                                  nullptr,
                                  Bytes(std::string(100, 'a') + "\n"),
                                  Bytes("0 matches\r\n")},
                      HostileCase{"NinetyNineGroupsStillFit",
                                  {"-c", Repeat("(a)", 99)},
                                  nullptr,
                                  Bytes(std::string(100, 'a') + "\n"),
                                  Bytes("File: stdin\r\n1 matches\r\n")}),
    [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// With less room than the program asks for, a deep search still counts as one
// that reached the engine's limit: where the address space is limited the
// stack is smaller, and where no thread can be started the search runs on the
// main thread's own stack, with a limit that follows it.
TEST(RegexEngineLimitsTest, RecursionOutgrowsTheStackThatLimitsLeave) {
  const std::string input = "bc\n" + std::string(1'000'000, 'a') + "\n";
  auto limit = [](int resource, rlim_t value) {
    return [resource, value] {
      const rlimit bound{value, value};
      setrlimit(resource, &bound);
    };
  };
  if (!kSanitized) {  // a sanitizer's shadow memory needs more address space than any limit leaves
    const Outcome small = RunBinary(
        {.arguments = {"-v", "-c", "(a|b)*(?=c)"}, .input = input, .beforeExec = limit(RLIMIT_AS, 400u << 20)});
    EXPECT_EQ(small.output, "File: stdin\r\n1 matches\r\n");
    EXPECT_EQ(small.status, 0);
  }
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as a user of its own with one process";
  // A user of its own, so that no other process counts against its limit.
  // A leak checker needs a thread of its own at exit, which that limit denies.
  const Outcome single = RunBinary({.arguments = {"-v", "-c", "(a|b)*(?=c)"},
                                    .input = input,
                                    .userId = 61'234,
                                    .beforeExec = [limitProcesses = limit(RLIMIT_NPROC, 1)] {
                                      limitProcesses();
                                      if (!kSanitized) return;
                                      const char* options = std::getenv("ASAN_OPTIONS");
                                      const std::string more = std::string(options ? options : "") +
                                                               ":detect_leaks=0";
                                      setenv("ASAN_OPTIONS", more.c_str(), 1);
                                    }});
  if (single.status == 126 || single.status == 127) GTEST_SKIP() << "the binary is not open to other users";
  EXPECT_EQ(single.output, "File: stdin\r\n1 matches\r\n");
  EXPECT_EQ(single.status, 0);
}

// Files searched with little address space: the workers' threads, stacks
// and buffers get what there is, down to none, and the run ends with exactly
// the output of one file after another, or, where even that cannot be had,
// with the out-of-memory report; never with a signal.
TEST(HostileFilesTest, FilesSearchedWithLittleAddressSpace) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit leaves";
  if (RunsWindowsBinary()) GTEST_SKIP() << "address-space limits are a POSIX matter";
  TempDirectory tree;
  std::string text;
  for (int line = 0; text.size() < (40 << 20); ++line)
    text += "  if (slot.state == State::Waiting) return " + std::to_string(line) + ";\n";
  tree.Write("big.txt", text);
  for (int f = 0; f < 40; ++f) tree.Write("f" + std::to_string(f) + ".txt", text.substr(0, 20000 + 997 * f));
  for (const char* option : {"-c", "-v"}) {
    const Outcome expected = RunBinary({.arguments = {option, "9", "*.txt"}, .workingDirectory = tree.Path()});
    ASSERT_EQ(expected.status, 0);
    for (const rlim_t megabytes : {50, 75, 100, 150, 200, 300, 500, 800, 1200, 2000}) {
      const Outcome outcome = RunBinary(
          {.arguments = {option, "9", "*.txt"}, .workingDirectory = tree.Path(), .beforeExec = [megabytes] {
             const rlimit bound{megabytes << 20, megabytes << 20};
             setrlimit(RLIMIT_AS, &bound);
           }});
      if (outcome.status == 0) {
        EXPECT_TRUE(outcome.output == expected.output) << option << " in " << megabytes << " MB";
      } else {
        EXPECT_EQ(outcome.status, 1) << option << " in " << megabytes << " MB";
        EXPECT_EQ(ReportMessage(outcome.errors), "Out of memory.") << option << " in " << megabytes << " MB";
      }
    }
  }
}

// The room for a search's recursion is measured on the thread's own stack,
// also where the sanitizer keeps local variables in frames of its own on the
// heap: a limit measured there would end every recursion at once (abc has no
// match) or let a deep search run off the stack.
TEST(RegexEngineLimitsTest, RecursionLimitFollowsTheRealStack) {
  if (!kSanitized) GTEST_SKIP() << "only a sanitizer moves local variables off the stack";
  const Outcome outcome = RunBinary(
      {.arguments = {"-c", "(a|b)*c"}, .input = "abc\n" + std::string(1'000'000, 'a') + "c\n", .beforeExec = [] {
         const char* options = std::getenv("ASAN_OPTIONS");
         const std::string more = std::string(options ? options : "") + ":detect_stack_use_after_return=1";
         setenv("ASAN_OPTIONS", more.c_str(), 1);
       }});
  EXPECT_EQ(outcome.output, "File: stdin\r\n1 matches\r\n");
  EXPECT_EQ(outcome.status, 0);
}

// Patterns at the compiler's limits are reported at the first line tested.
HostileCase PatternError(const char* name, std::string pattern, const std::string& message) {
  return HostileCase{name,
                     {std::move(pattern)},
                     nullptr,
                     Bytes("x\n"),
                     Bytes(""),
                     1,
                     "Error in regular expression at offset " + message + "."};
}

INSTANTIATE_TEST_SUITE_P(
    PatternLimits, HostileRunTest,
    ::testing::Values(
        PatternError("TooLarge", std::string(70000, 'a'), "70000: regular expression is too large"),
        PatternError("TooManyAlternatives", "x" + Repeat("|x", 30000),
                     "60001: regular expression is too large"),
        PatternError("NestedTooDeeply", std::string(300, '(') + "a" + std::string(300, ')'),
                     "251: parentheses are too deeply nested"),
        PatternError("NonCapturingNestedTooDeeply", Repeat("(?:", 300) + "a" + std::string(300, ')'),
                     "753: parentheses are too deeply nested"),
        PatternError("RepeatCountTooBig", "a{70000}", "7: number too big in {} quantifier"),
        PatternError("GroupNameTooLong", "(?<" + std::string(40, 'n') + ">x)",
                     "43: subpattern name is too long (maximum 32 characters)")),
    [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// A binary file is lines like any other: NULs are characters, ill-formed bytes
// are shown as U+FFFD.
std::string RandomBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Binary, HostileRunTest,
    ::testing::Values(
        HostileCase{"FileFullOfNuls",
                    {"needle", "bin"},
                    [](const TempDirectory& tree) {
                      tree.Write("bin", std::string(20'000'000, '\0') + std::string("\n\0\0needle\0\n", 11) +
                                            std::string(20'000'000, '\0'));
                    },
                    nullptr,
                    Bytes(std::string("File: bin\r\n\0\0needle\0\r\n", 22))},
        HostileCase{"RandomBytesCounted",
                    {"-c", "[^\\x00-\\x7F]", "random.bin"},
                    [](const TempDirectory& tree) { tree.Write("random.bin", RandomBytes(20'000'000, 7)); },
                    nullptr,
                    [] {
                      TempDirectory tree;
                      tree.Write("random.bin", RandomBytes(20'000'000, 7));
                      return ReferenceOutput({"-c", "[^\\x00-\\x7F]", "random.bin"}, tree.Path());
                    }},
        HostileCase{"RandomBytesWrittenBack",
                    {"-v", "x{5}", "random.bin"},
                    [](const TempDirectory& tree) { tree.Write("random.bin", RandomBytes(5'000'000, 11)); },
                    nullptr,
                    [] {
                      TempDirectory tree;
                      tree.Write("random.bin", RandomBytes(5'000'000, 11));
                      return ReferenceOutput({"-v", "x{5}", "random.bin"}, tree.Path());
                    }},
        // No point in such a line where a decoder is at rest: it is written
        // in one piece, however long, without looking at it again per byte.
        HostileCase{"LongLineOfLeadBytesWrittenBack",
                    {"-v", "zzzz", "leads.bin"},
                    [](const TempDirectory& tree) { tree.Write("leads.bin", std::string(20'000'000, '\xF0')); },
                    nullptr,
                    [] {
                      TempDirectory tree;
                      tree.Write("leads.bin", std::string(20'000'000, '\xF0'));
                      return ReferenceOutput({"-v", "zzzz", "leads.bin"}, tree.Path());
                    }},
        HostileCase{"RandomBytesOnStdin",
                    {"-v", "[ab]c"},
                    nullptr,
                    [] { return RandomBytes(5'000'000, 13); },
                    [] {
                      return ReferenceOutput({"-v", "[ab]c"}, "/", RandomBytes(5'000'000, 13));
                    }}),
    [](const ::testing::TestParamInfo<HostileCase>& param) { return std::string(param.param.name); });

// A file whose read fails after it was opened ends the run with an I/O error.
INSTANTIATE_TEST_SUITE_P(FileReads, HostileRunTest,
                         ::testing::Values(HostileCase{"ReadFailureOfAFileAfterItOpened",
                                                       {"x", "/proc/self/mem"},
                                                       nullptr,
                                                       nullptr,
                                                       Bytes(""),
                                                       1,
                                                       "I/O error 1117."}),
                         [](const ::testing::TestParamInfo<HostileCase>& param) {
                           return std::string(param.param.name);
                         });

// --- Ill-formed text ---------------------------------------------------------

struct IllFormedCase {
  const char* name;
  std::string bytes;
  int replacements;  // U+FFFD that they become without a byte-order mark
};

void PrintTo(const IllFormedCase& c, std::ostream* out) { *out << c.name; }

class IllFormedTest : public ::testing::TestWithParam<IllFormedCase> {};

// After the UTF-8 mark the file is refused before any of its lines is tested;
// without it, and on standard input, each maximal ill-formed subsequence
// becomes one U+FFFD.
TEST_P(IllFormedTest, RefusedAfterTheMarkReplacedWithout) {
  const IllFormedCase& c = GetParam();
  const std::string line = "x" + c.bytes + "y";
  std::string shown = "x";
  for (int i = 0; i < c.replacements; ++i) shown += "\xEF\xBF\xBD";
  shown += "y";

  TempDirectory tree;
  tree.Write("1.txt", "ok\n");
  tree.Write("2.txt", "\xEF\xBB\xBFok\n" + line + "\n");
  tree.Write("3.txt", "ok\n" + line + "\n");
  const Outcome marked = RunBinary({.arguments = {"ok", "1.txt", "2.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(marked.output, "File: 1.txt\r\nok\r\n");
  EXPECT_EQ(marked.status, 1);
  EXPECT_EQ(ReportMessage(marked.errors), kEncodingMessage);

  const Outcome plain = RunBinary({.arguments = {"y$", "3.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(plain.output, "File: 3.txt\r\n" + shown + "\r\n");
  EXPECT_EQ(plain.status, 0);

  const Outcome input = RunBinary({.arguments = {"y$"}, .input = "ok\n" + line + "\n"});
  EXPECT_EQ(input.output, "File: stdin\r\n" + shown + "\r\n");
  EXPECT_EQ(input.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IllFormedTest,
    ::testing::Values(
        IllFormedCase{"StrayContinuation", "\x80", 1}, IllFormedCase{"TwoStrayContinuations", "\x80\xBF", 2},
        IllFormedCase{"OverlongTwoBytes", "\xC0\xAF", 2}, IllFormedCase{"OverlongC1", "\xC1\xBF", 2},
        IllFormedCase{"OverlongThreeBytes", "\xE0\x80\xAF", 3},
        IllFormedCase{"OverlongFourBytes", "\xF0\x80\x80\xAF", 4},
        IllFormedCase{"EncodedHighSurrogate", "\xED\xA0\x80", 3},
        IllFormedCase{"EncodedLowSurrogate", "\xED\xBF\xBF", 3},
        IllFormedCase{"AboveTheLastCodePoint", "\xF4\x90\x80\x80", 4},
        IllFormedCase{"LeadF5", "\xF5\x80\x80\x80", 4},
        IllFormedCase{"FiveByteForm", "\xF8\x88\x80\x80\x80", 5}, IllFormedCase{"ByteFE", "\xFE", 1},
        IllFormedCase{"ByteFF", "\xFF", 1}, IllFormedCase{"TruncatedThreeBytes", "\xE2\x82", 1},
        IllFormedCase{"TruncatedFourBytes", "\xF0\x9F\x98", 1}, IllFormedCase{"LeadByteAlone", "\xC3", 1}),
    [](const ::testing::TestParamInfo<IllFormedCase>& param) { return std::string(param.param.name); });

// UTF-16 code units are taken unchecked: a line with an unpaired surrogate is
// no valid subject for the engine, so it has no match, and it is written with
// the surrogate as U+FFFD (or, for U+DC80..U+DCFF, as the byte it stands for).
TEST(IllFormedUtf16Test, UnpairedSurrogatesNeverMatchAndAreWrittenBack) {
  TempDirectory tree;
  // The lines a U+D800 b, a U+DC80 and a, then an odd byte that is dropped.
  tree.Write("le.txt", std::string("\xFF\xFE"
                                   "a\0"
                                   "\x00\xD8"
                                   "b\0"
                                   "\n\0"
                                   "a\0"
                                   "\x80\xDC"
                                   "\n\0"
                                   "a\0"
                                   "z",
                                   19));
  const Outcome matched = RunBinary({.arguments = {"a", "le.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(matched.output, "File: le.txt\r\na\r\n");
  const Outcome inverted = RunBinary({.arguments = {"-v", "a", "le.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(inverted.output,
            "File: le.txt\r\na\xEF\xBF\xBD"
            "b\r\na\x80\r\n");
}

// --- Directories, names and files that go away --------------------------------

TEST(HostileFilesTest, HundredThousandFilesInOneDirectorySlow) {
  TempDirectory tree;
  std::filesystem::create_directory(tree.Path() + "/many");
  constexpr int kFiles = 100'000;
  std::string expected;
  for (int i = 0; i < kFiles; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%06d", i);
    const int file = open((tree.Path() + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    const std::string content = i == 54321 ? "needle\n" : "x\n";
    ASSERT_EQ(write(file, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(file);
    if (i != 54321) expected += "File: " + std::string(name) + "\r\n";
  }
  const Outcome listed = RunBinary({.arguments = {"-l", "needle", "many/*"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(listed.output, "File: many/f054321\r\n");
  EXPECT_EQ(listed.status, 0);
  // Every file is opened and closed again: far more files than the process
  // may hold open at once.
  const Outcome counted = RunBinary({.arguments = {"-c", "x", "many/*"}, .workingDirectory = tree.Path()});
  EXPECT_TRUE(SameBytes(counted.output, expected + "99999 matches\r\n"));
  EXPECT_EQ(counted.status, 0);
  EXPECT_EQ(counted.errors, "");
}

TEST(HostileFilesTest, OddNamesAreShownByteForByte) {
  TempDirectory tree;
  const std::vector<std::string> names = {
      "-c",
      "a\nb",
      "a\rb",
      "\x01\x1F",
      "star*q?",
      "Case",
      "case",
      "\xC3(\xFF\xFE",
      " lead",
      std::string(255, 'n'),
      "\xF0\x9F\x98\x80",
  };
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::string expected;
  for (const std::string& name : sorted) {
    tree.Write("d/" + name, "x\n");
    expected += "File: d/" + name + "\r\nx\r\n";
  }
  const Outcome outcome = RunBinary({.arguments = {"x", "d/*"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(outcome.output, expected);
  EXPECT_EQ(outcome.status, 0);
}

TEST(HostileFilesTest, NamesBeyondTheSystemLimitsFindNothing) {
  TempDirectory tree;
  tree.Write("a.txt", "x\n");
  const std::string longPath = Repeat("d/", 3000) + "*.txt";     // past PATH_MAX
  const std::string longName = std::string(300, 'n') + "*.txt";  // past NAME_MAX
  const Outcome outcome =
      RunBinary({.arguments = {"-c", "x", longPath, longName, "a.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(outcome.output, "File: a.txt\r\n1 matches\r\n");
  EXPECT_EQ(outcome.status, 0);
}

// The files of the tree are readable only by their owner; the run is made as
// another user.
TEST(HostileFilesTest, UnreadableFileAndDirectoryAsAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  TempDirectory tree;
  chmod(tree.Path().c_str(), 0755);
  tree.Write("a.txt", "x\n");
  const std::string secret = tree.Write("b.txt", "x\n");
  chmod(secret.c_str(), 0600);
  tree.Write("locked/c.txt", "x\n");
  chmod((tree.Path() + "/locked").c_str(), 0700);
  constexpr int kNobody = 65534;
  // A directory that cannot be listed contributes nothing, silently.
  const Outcome locked =
      RunBinary({.arguments = {"x", "locked/*", "a.txt"}, .workingDirectory = tree.Path(), .userId = kNobody});
  if (locked.status == 126 || locked.status == 127) GTEST_SKIP() << "the binary is not open to other users";
  EXPECT_EQ(locked.output, "File: a.txt\r\nx\r\n");
  EXPECT_EQ(locked.status, 0);
  const Outcome outcome =
      RunBinary({.arguments = {"x", "*.txt"}, .workingDirectory = tree.Path(), .userId = kNobody});
  EXPECT_EQ(outcome.output, "File: a.txt\r\nx\r\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportMessage(outcome.errors), "Cannot open file \"" + secret + "\". Permission denied.");
}

// Waits until the process holds `path` open.
bool WaitUntilOpen(int processId, const std::string& path) {
  const std::string descriptors = "/proc/" + std::to_string(processId) + "/fd";
  for (int tries = 0; tries < 3000; ++tries) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(descriptors, ignored)) {
      if (std::filesystem::read_symlink(entry.path(), ignored) == path) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The listing is made before the first file is read; a file that is removed
// after that, before it is opened, cannot be opened, and the run ends with
// the open error. The first file is a named pipe whose read waits until the
// last has gone; the files between keep workers that search ahead from
// reaching the last one before that.
TEST(HostileFilesTest, FileThatVanishesAfterTheListing) {
  TempDirectory tree;
  const std::string pipePath = tree.Path() + "/a.fifo";
  ASSERT_EQ(mkfifo(pipePath.c_str(), 0644), 0);
  for (int i = 0; i < 600; ++i) tree.Write("b" + std::to_string(1000 + i) + ".txt", "b\n");
  const std::string gone = tree.Write("c.txt", "x\n");
  const int pipeEnd = open(pipePath.c_str(), O_RDWR | O_CLOEXEC);  // a writer, so that reads wait
  ASSERT_GE(pipeEnd, 0);
  bool removed = false;
  const Outcome outcome =
      RunBinary({.arguments = {"x", "*"}, .workingDirectory = tree.Path(), .whileRunning = [&](int processId) {
                   removed = WaitUntilStarted(processId) && WaitUntilOpen(processId, pipePath) &&
                             unlink(gone.c_str()) == 0;
                   EXPECT_EQ(write(pipeEnd, "x\n", 2), 2);
                   close(pipeEnd);
                 }});
  ASSERT_TRUE(removed);
  EXPECT_EQ(outcome.output, "File: a.fifo\r\nx\r\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportMessage(outcome.errors), "Cannot open file \"" + gone + "\". No such file or directory.");
}

// While the program reads a file, another process that opens it for writing
// waits; the kernel tells the program with SIGIO, which must not end it.
TEST(HostileFilesTest, WriterWaitsWhileTheFileIsReadSlow) {
  TempDirectory tree;
  const std::string path =
      tree.Write("big.txt", Repeat(std::string(99, 'a') + "\n", 10'000'000) + "needle\n");
  bool waited = false;
  const Outcome outcome = RunBinary({.arguments = {"-c", "needle", "big.txt"},
                                     .workingDirectory = tree.Path(),
                                     .whileRunning = [&](int processId) {
                                       if (!WaitUntilStarted(processId) || !WaitUntilOpen(processId, path))
                                         return;
                                       const int writer =
                                           open(path.c_str(), O_WRONLY);  // waits for the lease to go
                                       waited = writer >= 0;
                                       if (writer >= 0) close(writer);
                                     }});
  EXPECT_TRUE(waited);
  EXPECT_EQ(outcome.output, "File: big.txt\r\n1 matches\r\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
}

// Where the process reads `path` now; -1 while it has no descriptor for it.
long long ReadPosition(int processId, const std::string& path) {
  const std::string process = "/proc/" + std::to_string(processId);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(process + "/fd", ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) != path) continue;
    std::ifstream info(process + "/fdinfo/" + entry.path().filename().string());
    std::string field;
    long long position = -1;
    while (info >> field) {
      if (field == "pos:" && info >> position) return position;
    }
  }
  return -1;
}

// Another process cuts a file short while it is searched: no lease holds
// that process off, since the search runs as a user who does not own the
// file. The run is held up by its full output pipe, the file is cut at a
// line end, and the run goes on: every line before the cut is reported,
// whole, and nothing after the lines it read before the cut, which workers
// that search ahead may have read. A file with the UTF-8 mark has more
// output than is withheld for it: the rest of it is checked ahead, and it is
// read again after the cut.
TEST(ShrinkingFileTest, FileCutShortUnderTheSearchEndsWhereItNowEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to search a file without holding a lease on it";
  if (RunsWindowsBinary()) GTEST_SKIP() << "leases and /proc are a Linux matter";
  for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
    SCOPED_TRACE(mark.empty() ? "without a mark" : "with the UTF-8 mark");
    TempDirectory tree;
    chmod(tree.Path().c_str(), 0755);
    const std::size_t keptSize = mark.size() + (std::size_t{2} << 20);
    std::string text = mark;
    std::string expected = "File: big.txt\r\n";
    std::string everyLine = expected;
    char line[17];
    for (std::size_t i = 0; text.size() < (std::size_t{4} << 20); ++i) {
      std::snprintf(line, sizeof line, "L%014zu\n", i);
      text += line;
      if (text.size() <= keptSize) expected += std::string(line, 15) + "\r\n";
      everyLine += std::string(line, 15) + "\r\n";
    }
    const std::string path = tree.Write("big.txt", text);
    chmod(path.c_str(), 0644);
    constexpr int kNobody = 65534;
    bool cut = false;
    const Outcome outcome = RunBinary({.arguments = {"L", "big.txt"},
                                       .workingDirectory = tree.Path(),
                                       .userId = kNobody,
                                       .whileRunning = [&](int processId) {
                                         if (!WaitUntilStarted(processId) || !WaitUntilOpen(processId, path))
                                           return;
                                         // Held up: the position stays put.
                                         long long last = -1;
                                         for (int steady = 0, tries = 0; steady < 4 && tries < 400; ++tries) {
                                           std::this_thread::sleep_for(std::chrono::milliseconds(25));
                                           const long long now = ReadPosition(processId, path);
                                           steady = now == last ? steady + 1 : 0;
                                           last = now;
                                         }
                                         cut = truncate(path.c_str(), static_cast<off_t>(keptSize)) == 0;
                                       }});
    if (outcome.status == 126 || outcome.status == 127)
      GTEST_SKIP() << "the binary is not open to other users";
    EXPECT_TRUE(cut);
    // The lines before the cut, then perhaps more of the file's first lines.
    EXPECT_TRUE(SameBytes(outcome.output.substr(0, expected.size()), expected));
    EXPECT_TRUE(everyLine.starts_with(outcome.output) && outcome.output.ends_with("\r\n"));
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
  }
}

// The kernel's wait for a lease holder, shortened for a test and put back
// after it; it holds for the whole machine, so it is short only while the
// writer waits.
class ShortLeaseBreak {
 public:
  static constexpr const char* kPath = "/proc/sys/fs/lease-break-time";
  ShortLeaseBreak() {
    std::ifstream in(kPath);
    in >> saved_;
  }
  ~ShortLeaseBreak() { Write(saved_); }
  bool Shorten() { return !saved_.empty() && Write("1"); }

 private:
  static bool Write(const std::string& value) {
    std::ofstream out(kPath);
    out << value << "\n";
    out.flush();
    return static_cast<bool>(out);
  }
  std::string saved_;
};

// A file with the UTF-8 mark that another process makes malformed while it
// is searched, after it was checked: the writer gets in once the kernel's
// wait for the lease is over, while the run is held up by its full output
// pipe. Of a file not cut, more output than is withheld for it: the rest
// was checked first, and the search reads it again; of a file in pieces,
// every piece was checked before the search. The search checks what it
// reads again: the run ends with the encoding error after the file's own
// lines, and never writes a replacement character.
TEST(ChangingFileTest, MarkedFileMadeMalformedUnderTheSearchEndsWithTheError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to shorten the kernel's wait for a lease";
  if (RunsWindowsBinary()) GTEST_SKIP() << "leases and /proc are a Linux matter";
  for (const std::size_t size : {std::size_t{12} << 20, std::size_t{40} << 20}) {
    SCOPED_TRACE(std::to_string(size >> 20) + " MiB");
    TempDirectory tree;
    std::string text = "\xEF\xBB\xBF";
    std::string everyLine = "File: big.txt\r\n";
    char line[32];
    for (std::size_t i = 0; text.size() < size; ++i) {
      std::snprintf(line, sizeof line, "caf\xC3\xA9 %014zu\n", i);
      text += line;
      everyLine += std::string(line, std::strlen(line) - 1) + "\r\n";
    }
    const std::string path = tree.Write("big.txt", text);
    // A line end, near the end of the file: far past what the run reads
    // ahead of its output.
    const std::size_t changeAt = text.rfind('\n', size - (1 << 20));
    ShortLeaseBreak leaseBreak;
    bool changed = false;
    const Outcome outcome =
        RunBinary({.arguments = {"-v", "zzz", "big.txt"},
                   .workingDirectory = tree.Path(),
                   .whileRunning = [&](int processId) {
                     if (!WaitUntilStarted(processId) || !WaitUntilOpen(processId, path)) return;
                     // Time to check the file and fill the output pipe and the output
                     // waiting in memory.
                     std::this_thread::sleep_for(std::chrono::milliseconds(500));
                     if (!leaseBreak.Shorten()) return;
                     const int writer = open(path.c_str(), O_WRONLY | O_CLOEXEC);  // waits for the lease to go
                     if (writer < 0) return;
                     changed = pwrite(writer, "\xFF\xFE", 2, static_cast<off_t>(changeAt)) == 2;
                     close(writer);
                   }});
    if (!changed) GTEST_SKIP() << "the kernel's wait for a lease cannot be shortened here";
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(ReportMessage(outcome.errors), kEncodingMessage);
    EXPECT_EQ(outcome.output.find("\xEF\xBF\xBD"), std::string::npos);
    // The file's own lines, before the change; some of them at least.
    EXPECT_GT(outcome.output.size(), std::size_t{1} << 20);
    EXPECT_TRUE(everyLine.starts_with(outcome.output));
  }
}

// --- Gigabytes ---------------------------------------------------------------

// Writes `block` again and again until the file holds at least `size` bytes,
// then `tail`.
std::string WriteRepeated(const TempDirectory& tree, const std::string& name, const std::string& block,
                          std::uint64_t size, const std::string& tail, std::uint64_t& blocks) {
  const std::string path = tree.Path() + "/" + name;
  std::ofstream out(path, std::ios::binary);
  for (blocks = 0; blocks * block.size() < size; ++blocks)
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  out << tail;
  return path;
}

TEST(GigabytesTest, ManyLineFileOf3GiBSlow) {
  TempDirectory tree;
  const std::string line = std::string(63, 'z') + "\n";
  std::uint64_t blocks = 0;
  WriteRepeated(tree, "huge.txt", Repeat(line, 1 << 20), std::uint64_t{3} << 30, "needle\n", blocks);
  const std::uint64_t lines = blocks * (1 << 20) + 1;
  const Outcome found = RunBinary(
      {.arguments = {"-c", "needle", "huge.txt"}, .workingDirectory = tree.Path(), .timeoutSeconds = 600});
  EXPECT_EQ(found.output, "File: huge.txt\r\n1 matches\r\n");
  EXPECT_EQ(found.status, 0);
  const Outcome inverted = RunBinary(
      {.arguments = {"-v", "-c", "e", "huge.txt"}, .workingDirectory = tree.Path(), .timeoutSeconds = 600});
  EXPECT_EQ(inverted.output, "File: huge.txt\r\n" + std::to_string(lines - 1) + " matches\r\n");
  EXPECT_EQ(inverted.status, 0);
  if (!kSanitized) {
    EXPECT_LE(found.peakMemoryKiB / 1024, 512);
    EXPECT_LE(inverted.peakMemoryKiB / 1024, 512);
  }
}

// A hole of 3 GiB reads as one line of NULs, longer than the engine can take;
// the line after it is found all the same.
TEST(GigabytesTest, SparseLineOf3GiBThenAQualifyingLineSlow) {
  TempDirectory tree;
  const std::string path = tree.Path() + "/sparse.txt";
  { std::ofstream out(path, std::ios::binary); }
  ASSERT_EQ(truncate(path.c_str(), std::int64_t{3} << 30), 0);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "\nneedle\n";
  }
  const Outcome outcome = RunBinary(
      {.arguments = {"-c", "needle", "sparse.txt"}, .workingDirectory = tree.Path(), .timeoutSeconds = 900});
  ASSERT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.output, "File: sparse.txt\r\n1 matches\r\n");
  EXPECT_EQ(outcome.status, 0);
}

// Standard input cannot be read again, so a long line of it is kept only as
// far as its outcome needs it. Under -c it is searched in windows as it
// comes, and a line longer than the engine takes at once (2,147,483,647
// units) has its match like any other. Where it is written, it is held until
// it is that long; from there it has no match whatever it holds, so it is
// dropped, and under -v it qualifies and is written as it comes.
TEST(GigabytesTest, StdinLineLongerThanTheEngineTakesSlow) {
  TempDirectory tree;
  const std::string path = tree.Path() + "/sparse.txt";
  constexpr std::int64_t kLonger = (std::int64_t{1} << 31) + 4096;
  { std::ofstream out(path, std::ios::binary); }
  ASSERT_EQ(truncate(path.c_str(), kLonger), 0);
  {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << "zzzz\nzzzz\n";
  }
  struct Case {
    std::vector<std::string> arguments;
    std::string output;
    long peakMemoryMiB;
  };
  for (const Case& c : {
           // Under -c the line is not held: its match is found in windows.
           Case{{"-c", "zzzz"}, "File: stdin\r\n2 matches\r\n", 64},
           Case{{"-c", "zz+z"}, "File: stdin\r\n2 matches\r\n", 64},
           Case{{"-v", "-c", "zz+z"}, "0 matches\r\n", 64},
           // Written, the line is held until it is too long, then dropped.
           Case{{"zzzz"}, "File: stdin\r\nzzzz\r\n", 2600},
       }) {
    const Outcome outcome = RunBinary(
        {.arguments = c.arguments, .stdinKind = StdinKind::Named, .timeoutSeconds = 900, .stdinPath = path});
    ASSERT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.output, c.output) << c.arguments.back();
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    if (!kSanitized) {
      EXPECT_LE(outcome.peakMemoryKiB / 1024, c.peakMemoryMiB) << c.arguments.back();
    }
  }
  // Written: the NULs of the first line, the zzzz at its end, and not the
  // second line.
  const Outcome written = RunBinary(
      {.arguments = {"-v", "zz+z"}, .stdinKind = StdinKind::Named, .timeoutSeconds = 900, .stdinPath = path});
  ASSERT_FALSE(written.timedOut);
  EXPECT_EQ(written.status, 0) << written.errors;
  const std::string header = "File: stdin\r\n";
  ASSERT_EQ(written.output.size(), header.size() + kLonger + 6);
  EXPECT_EQ(written.output.substr(0, header.size()), header);
  EXPECT_TRUE(std::all_of(written.output.begin() + header.size(), written.output.end() - 6,
                          [](char c) { return c == '\0'; }));
  EXPECT_EQ(written.output.substr(written.output.size() - 6), "zzzz\r\n");
  if (!kSanitized) {
    EXPECT_LE(written.peakMemoryKiB / 1024, 2600);
  }
}

// Under -c, 2,147,483,647 counted lines are the most there can be; the next
// one ends the run with an overflow, after the header that it was counted under.
TEST(GigabytesTest, CountReachesItsLargestValueThenOverflowsSlow) {
  TempDirectory tree;
  constexpr std::uint64_t kMost = 2'147'483'647;
  std::uint64_t blocks = 0;
  const std::string block(1 << 20, '\n');
  const std::string path = WriteRepeated(tree, "ends.txt", block, kMost - (1 << 20) + 1,
                                         std::string(kMost % (1 << 20), '\n'), blocks);
  ASSERT_EQ(std::filesystem::file_size(path), kMost);
  const Outcome most = RunBinary({.arguments = {"-c", "-v", "x", "ends.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(most.output, "File: ends.txt\r\n2147483647 matches\r\n");
  EXPECT_EQ(most.status, 0);

  std::ofstream(path, std::ios::binary | std::ios::app) << '\n';
  const Outcome over = RunBinary({.arguments = {"-c", "-v", "x", "ends.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(over.output, "File: ends.txt\r\n");
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(ReportHeadline(over.errors), "Exception EIntOverflow in module tarnwick at XXXXXXXX.");
  EXPECT_EQ(ReportMessage(over.errors), "Integer overflow.");
}

// --- Standard streams ---------------------------------------------------------

struct StreamCase {
  const char* name;
  Invocation invocation;
  std::string output;
  std::string message;  // the report's message; "" when standard error is unusable
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class BrokenStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(BrokenStreamTest, ReportedWithStatusOne) {
  const Outcome outcome = RunBinary(GetParam().invocation);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.output, GetParam().output);
  EXPECT_EQ(ReportMessage(outcome.errors), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BrokenStreamTest,
    ::testing::Values(
        StreamCase{"StdinIsADirectory",
                   {.arguments = {"x"}, .stdinKind = StdinKind::Named, .stdinPath = "/"},
                   "",
                   "File access denied."},
        StreamCase{"StdinOpenForWritingOnly",
                   {.arguments = {"x"}, .input = "x\n", .stdinKind = StdinKind::WriteOnly},
                   "",
                   "I/O error 6."},
        // Output to a file leaves in blocks: enough lines that one block is due.
        StreamCase{"StdoutOpenForReadingOnly",
                   {.arguments = {"x"}, .input = Repeat("x\n", 200'000), .stdoutKind = StdoutKind::ReadOnly},
                   "",
                   "I/O error 6."},
        StreamCase{
            "StderrClosed", {.arguments = {"a(b"}, .input = "x\n", .stderrKind = StderrKind::Closed}, "", ""},
        StreamCase{
            "StderrFull", {.arguments = {"a(b"}, .input = "x\n", .stderrKind = StderrKind::DevFull}, "", ""},
        StreamCase{
            "StdoutAndStderrClosed",
            {.arguments = {"x"}, .input = "x\n", .stdoutKind = StdoutKind::Closed, .stderrKind = StderrKind::Closed},
            "",
            ""}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

// --- Signals ------------------------------------------------------------------

TEST(SignalsTest, InterruptEndsTheProcessTheDefaultWay) {
  const Outcome outcome = RunBinary({.arguments = {"x"}, .whileRunning = [](int processId) {
                                       ASSERT_TRUE(WaitUntilStarted(processId));
                                       kill(processId, SIGINT);
                                     }});
  EXPECT_EQ(outcome.status, 128 + SIGINT);
  EXPECT_EQ(outcome.output, "");
  EXPECT_EQ(outcome.errors, "");
}

TEST(SignalsTest, LeaseAndBrokenPipeSignalsDoNotEndIt) {
  const Outcome outcome = RunBinary({.arguments = {"x"}, .input = "x\n", .whileRunning = [](int processId) {
                                       ASSERT_TRUE(WaitUntilStarted(processId));
                                       kill(processId, SIGIO);
                                       kill(processId, SIGPIPE);
                                     }});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, "File: stdin\r\nx\r\n");
  EXPECT_EQ(outcome.errors, "");
}

}  // namespace
}  // namespace tarnwick::testing
