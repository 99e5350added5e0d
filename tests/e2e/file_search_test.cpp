// The whole run over files named by wildcard patterns, in real directory trees.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/process_runner.h"
#include "support/report_text.h"
#include "support/temp_tree.h"
#include "support/utf16_file.h"

namespace tarnwick::testing {
namespace {

const std::string kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page.";

// A tree shared by the table below.
class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Write("b.txt", "beta one\nalpha two\n");
    tree_.Write("a.txt", "alpha one\r\nnothing\r\n");
    tree_.Write(".hidden", "alpha hidden\n");
    tree_.Write("empty.log", "");
    tree_.Write("mark-only.log", "\xEF\xBB\xBF");
    tree_.Write("sub/c.txt", "alpha sub\n");
    tree_.Write("sub/deeper/d.txt", "alpha deeper\n");
    tree_.Write("enc/1-utf8mark.txt",
                "\xEF\xBB\xBF"
                "caf\xC3\xA9\n");
    tree_.Write("enc/2-le.txt", std::string("\xFF\xFE"
                                            "c\0a\0f\0\xE9\0\n\0",
                                            12));
    tree_.Write("enc/3-be.txt", std::string("\xFE\xFF\0c\0a\0f\0\xE9\0\n", 12));
    tree_.Write("enc/4-plain.txt", "caf\xC3\xA9\r");
    tree_.Write("enc/5-odd.txt", std::string("\xFF\xFE"
                                             "c\0a\0f\0\xE9\0x",
                                             11));
    tree_.Write("lines/x.txt", "a\rb\n\rc\r\n\r\nd");
    tree_.Write("enc/6-lone.txt", std::string("\xFF\xFE"
                                              "a\0b\0\x00\xD8\n\0a\0b\0\n\0",
                                              16));
  }

  Outcome Search(std::vector<std::string> arguments) {
    return RunBinary({.arguments = std::move(arguments), .workingDirectory = tree_.Path()});
  }

  TempDirectory tree_;
};

TEST_F(FileSearchTest, EachPatternInOrderEachDirectoryInNameOrder) {
  const Outcome outcome = Search({"alpha", "*", "sub/*.txt", "nomatch*", "missing/*"});
  EXPECT_EQ(outcome.output,
            "File: .hidden\r\nalpha hidden\r\n"
            "File: a.txt\r\nalpha one\r\n"
            "File: b.txt\r\nalpha two\r\n"
            "File: sub/c.txt\r\nalpha sub\r\n");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");
}

TEST_F(FileSearchTest, DirectoryPartIsKeptExactlyAsTyped) {
  const Outcome outcome = Search({"-l", "alpha", "./sub/../sub/c.t?t", tree_.Path() + "/a.*"});
  EXPECT_EQ(outcome.output, "File: ./sub/../sub/c.txt\r\nFile: " + tree_.Path() + "/a.txt\r\n");
}

TEST_F(FileSearchTest, DirectoryNamedWithoutWildcardsSearchesNothing) {
  EXPECT_EQ(Search({"-c", "alpha", "sub", "sub/deeper"}).output, "0 matches\r\n");
}

TEST_F(FileSearchTest, AFileNamedTwiceIsSearchedTwiceUnderOneHeader) {
  EXPECT_EQ(Search({"alpha", "a.txt", "b.txt", "a.txt"}).output,
            "File: a.txt\r\nalpha one\r\nFile: b.txt\r\nalpha two\r\nFile: a.txt\r\nalpha one\r\n");
  // Between the two passes over a.txt, sub/deeper/d.txt has no qualifying line.
  EXPECT_EQ(Search({"-c", "one", "a.txt", "sub/deeper/d.txt", "a.txt"}).output,
            "File: a.txt\r\n2 matches\r\n");
}

// Classes whose members the line prefilter must read as the regex engine
// does: a range ending in an escape, a control escape that swallows a ],
// a | inside a class that only looks like a POSIX class.
TEST(ClassSyntaxTest, LinesInsideTheClassAreFoundThroughEveryPath) {
  TempDirectory tree;
  tree.Write("s.txt", ".\n");
  tree.Write("u16.txt", std::string("\xFF\xFE"
                                    ",\0\n\0",
                                    6));
  const auto run = [&](std::vector<std::string> arguments, std::string input = "") {
    return RunBinary(
               {.arguments = std::move(arguments), .input = std::move(input), .workingDirectory = tree.Path()})
        .output;
  };
  EXPECT_EQ(run({"[+-\\/]", "s.txt"}), "File: s.txt\r\n.\r\n");
  EXPECT_EQ(run({"-v", "[+-\\/]", "s.txt"}), "");
  EXPECT_EQ(run({"-c", "[+-\\/]", "s.txt"}), "File: s.txt\r\n1 matches\r\n");
  EXPECT_EQ(run({"[\\+-\\/]", "u16.txt"}), "File: u16.txt\r\n,\r\n");
  EXPECT_EQ(run({"ab[+-\\/]"}, "ab,\n"), "File: stdin\r\nab,\r\n");
  EXPECT_EQ(run({"-c", "^[W-\\]46]"}, "Zebra\n"), "File: stdin\r\n1 matches\r\n");
  EXPECT_EQ(run({"-c", "[\\c]]"}, "\x1D\n"), "File: stdin\r\n1 matches\r\n");
  EXPECT_EQ(run({"-c", "[[:a]|b:]]c"}, "[\n"), "File: stdin\r\n1 matches\r\n");
  EXPECT_EQ(run({"-c", "\\N<|x>yz"}, "a<\n"), "File: stdin\r\n1 matches\r\n");
}

TEST_F(FileSearchTest, EmptyAndMarkOnlyFilesHaveNoLinesEvenInverted) {
  EXPECT_EQ(Search({"-v", "x", "*.log"}).output, "");
}

TEST_F(FileSearchTest, EveryByteOrderMarkDecodes) {
  // A pipe takes the ANSI code page: UTF-8 on Linux, 1252 for tarnwick.exe,
  // where the unmarked file's C3 A9 is two characters and does not match.
  const std::string e = RunsWindowsBinary() ? "\xE9" : "\xC3\xA9";
  const std::string plain = RunsWindowsBinary() ? "" : "File: enc/4-plain.txt\r\ncaf" + e + "\r\n";
  EXPECT_EQ(Search({"caf\xC3\xA9$", "enc/?-*"}).output, "File: enc/1-utf8mark.txt\r\ncaf" + e +
                                                            "\r\n"
                                                            "File: enc/2-le.txt\r\ncaf" +
                                                            e +
                                                            "\r\n"
                                                            "File: enc/3-be.txt\r\ncaf" +
                                                            e + "\r\n" + plain +
                                                            "File: enc/5-odd.txt\r\ncaf" + e + "\r\n");
  // The odd last byte of a UTF-16 file is dropped.
  EXPECT_EQ(Search({"-c", "x", "enc/5-odd.txt"}).output, "0 matches\r\n");
  // A line with an unpaired surrogate is never searched by the engine: it has
  // no match, whatever text it holds.
  EXPECT_EQ(Search({"-c", "ab", "enc/6-lone.txt"}).output, "File: enc/6-lone.txt\r\n1 matches\r\n");
}

TEST_F(FileSearchTest, LoneCrLfAndCrLfEachEndALine) {
  EXPECT_EQ(Search({"-v", "zz", "lines/x.txt"}).output, "File: lines/x.txt\r\na\r\nb\r\n\r\nc\r\n\r\nd\r\n");
}

// A file with the UTF-8 mark is checked to its end before its output may go
// out; a file with more output than is held back, or with a line longer than
// a block, is checked ahead, and its search goes on where it was.
TEST(MarkedFileTest, OutputBeyondWhatIsHeldIsWrittenWhole) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200000; ++i) lines.push_back((i % 3 == 0 ? "bad " : "good ") + std::to_string(i));
  lines.push_back(std::string(300000, 'x') + "oo");
  lines.push_back(std::string(300000, 'y'));
  for (int i = 0; i < 1000; ++i) lines.push_back("good again " + std::to_string(i));
  std::string bytes = "\xEF\xBB\xBF";
  for (const std::string& line : lines) bytes += line + "\n";
  TempDirectory tree;
  tree.Write("a.txt", bytes);

  // The lines that hold "oo" (or lack it), or start with good or bad.
  auto expected = [&](auto qualifies) {
    std::string output = "File: a.txt\r\n";
    for (const std::string& line : lines) {
      if (qualifies(line)) output += line + "\r\n";
    }
    return output;
  };
  auto holdsOo = [](const std::string& line) { return line.find("oo") != std::string::npos; };
  auto search = [&](std::vector<std::string> arguments) {
    arguments.push_back("a.txt");
    const Outcome outcome = RunBinary({.arguments = std::move(arguments), .workingDirectory = tree.Path()});
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    return outcome.output;
  };
  EXPECT_TRUE(search({"oo"}) == expected(holdsOo)) << "the lines with oo differ";
  EXPECT_TRUE(search({"-v", "oo"}) == expected([&](const std::string& line) { return !holdsOo(line); }))
      << "the lines without oo differ";
  EXPECT_TRUE(search({"^(good|bad)"}) == expected([](const std::string& line) { return line.size() < 100; }))
      << "the short lines differ";
  EXPECT_EQ(search({"-c", "oo"}), "File: a.txt\r\n" +
                                      std::to_string(std::count_if(lines.begin(), lines.end(), holdsOo)) +
                                      " matches\r\n");
  EXPECT_EQ(search({"-l", "oo"}), "File: a.txt\r\n");
}

std::string Repeated(const std::string& piece, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += piece;
  return repeated;
}

struct FailureCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> arguments;
  std::string output;  // written before the failure, and kept
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class FileFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FileFailureTest, EndsTheRunKeepingEarlierOutput) {
  TempDirectory tree;
  for (const auto& [name, bytes] : GetParam().files) tree.Write(name, bytes);
  const Outcome outcome = RunBinary({.arguments = GetParam().arguments, .workingDirectory = tree.Path()});
  EXPECT_EQ(outcome.output, GetParam().output);
  EXPECT_EQ(outcome.status, 1);
  std::string message = GetParam().message;
  if (const std::size_t at = message.find("@"); at != std::string::npos) {
    message.replace(at, 1, tree.Path());
  }
  EXPECT_EQ(ReportMessage(outcome.errors), message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FileFailureTest,
    ::testing::Values(
        FailureCase{"MalformedAfterUtf8Mark",
                    {{"1.txt", "good\n"}, {"2.txt", "\xEF\xBB\xBFgood\n\xC0\xAF\n"}, {"3.txt", "good\n"}},
                    {"-c", "good", "*.txt"},
                    "File: 1.txt\r\n",
                    kEncodingMessage},
        FailureCase{"OneByteAfterUtf16Mark", {{"a.txt", "\xFF\xFEx"}}, {"x", "a.txt"}, "", kEncodingMessage},
        FailureCase{"EncodingErrorBeforeAnyLineOfThatFile",
                    {{"a.txt", "\xEF\xBB\xBFmatch\n\xFF"}},
                    {"match", "a.txt"},
                    "",
                    kEncodingMessage},
        // More output than is held back, a line longer than a block, and a
        // file settled under -l: each has the rest of the file checked first.
        FailureCase{"MalformedAfterMoreOutputThanIsHeld",
                    {{"1.txt", "good\n"}, {"2.txt", "\xEF\xBB\xBF" + Repeated("good\n", 400000) + "\xFF"}},
                    {"good", "*.txt"},
                    "File: 1.txt\r\ngood\r\n",
                    kEncodingMessage},
        FailureCase{"MalformedAfterALineLongerThanABlock",
                    {{"a.txt", "\xEF\xBB\xBFgood\n" + std::string(300000, 'g') + "\n\xC0\xAF\n"}},
                    {"good", "a.txt"},
                    "",
                    kEncodingMessage},
        // The file is refused before its first line meets the bad pattern.
        FailureCase{"MalformedFileBeforeABadPattern",
                    {{"a.txt", "\xEF\xBB\xBFgood\n\xFF"}},
                    {"(", "a.txt"},
                    "",
                    kEncodingMessage},
        FailureCase{"MalformedAfterTheFileIsListed",
                    {{"a.txt", "\xEF\xBB\xBFgood\n" + Repeated("other\n", 100000) + "\xED\xA0\x80"}},
                    {"-l", "good", "a.txt"},
                    "",
                    kEncodingMessage}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST(FileOpenFailureTest, DanglingLinkNamesTheFullPath) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "Wine lists no dangling link";
  TempDirectory tree;
  tree.Write("dir/a.txt", "x\n");
  std::filesystem::create_symlink("nowhere", tree.Path() + "/dir/b.txt");
  const Outcome outcome =
      RunBinary({.arguments = {"x", "./dir/../dir/*.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(outcome.output, "File: ./dir/../dir/a.txt\r\nx\r\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportHeadline(outcome.errors), "Exception EFOpenError in module tarnwick at XXXXXXXX.");
  EXPECT_EQ(ReportMessage(outcome.errors),
            "Cannot open file \"" + tree.Path() + "/dir/b.txt\". No such file or directory.");
}

TEST(FileOpenFailureTest, FileOpenForWritingElsewhereIsASharingViolation) {
  if (RunsWindowsBinary())
    GTEST_SKIP()
        << "Wine sees no Linux process's write handle; WindowsTest holds the file with a Windows process";
  TempDirectory tree;
  const std::string path = tree.Write("held.txt", "x\n");
  const int writer = open(path.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  const Outcome outcome = RunBinary({.arguments = {"x", "held.txt"}, .workingDirectory = tree.Path()});
  close(writer);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportMessage(outcome.errors),
            "Cannot open file \"" + path + "\". The file is open for writing in another process.");

  const Outcome released = RunBinary({.arguments = {"x", "held.txt"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(released.output, "File: held.txt\r\nx\r\n");
}

TEST(FileOpenFailureTest, UnreadableFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDirectory tree;
  const std::string path = tree.Write("secret.txt", "x\n");
  chmod(path.c_str(), 0);
  const Outcome outcome = RunBinary({.arguments = {"x", "*"}, .workingDirectory = tree.Path()});
  // tarnwick.exe names the file by its Windows path, with the system's text.
  const std::string expected = RunsWindowsBinary()
                                   ? "Cannot open file \"" + WindowsPath(path) + "\". Access denied."
                                   : "Cannot open file \"" + path + "\". Permission denied.";
  EXPECT_EQ(ReportMessage(outcome.errors), expected);
}

TEST(SpecialFilesTest, OddNamesAreFoundOpenedAndShownByteForByte) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "names that are not UTF-8 are a Linux matter";
  TempDirectory tree;
  const std::string name = "bad\xFF\xC3(name \\:?.txt";
  tree.Write(name, "found\n");
  const Outcome outcome = RunBinary({.arguments = {"found", "bad?*"}, .workingDirectory = tree.Path()});
  EXPECT_EQ(outcome.output, "File: " + name + "\r\nfound\r\n");
}

TEST(SpecialFilesTest, FilesOfUnknownSizeAreReadToTheirEnd) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "/proc is a Linux matter";
  const Outcome outcome = RunBinary({.arguments = {"-c", "^Name:", "/proc/self/status"}});
  EXPECT_EQ(outcome.output, "File: /proc/self/status\r\n1 matches\r\n");
}

// A named pipe is opened at its turn as any reader opens it: the open waits
// for a writer that comes late, and what it writes is searched, among the
// files around it or alone.
TEST(SpecialFilesTest, NamedPipeWaitsForAWriterThatComesLate) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "named pipes in a directory are a POSIX matter";
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  const Case cases[] = {
      {{"x", "*"}, "File: a.txt\r\nx\r\nFile: b.fifo\r\nx late\r\nFile: c.txt\r\nx\r\n"},
      {{"late", "b.fifo"}, "File: b.fifo\r\nx late\r\n"},
  };
  for (const Case& test : cases) {
    TempDirectory tree;
    tree.Write("a.txt", "x\n");
    tree.Write("c.txt", "x\n");
    const std::string pipePath = tree.Path() + "/b.fifo";
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0644), 0);
    const Outcome outcome = RunBinary({.arguments = test.arguments,
                                       .workingDirectory = tree.Path(),
                                       .timeoutSeconds = 20,
                                       .whileRunning = [&](int) {
                                         std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                         // Without waiting for ever where the program never opens it.
                                         int writer = -1;
                                         for (int tries = 0; writer < 0 && tries < 1000; ++tries) {
                                           writer = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                                           if (writer < 0)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                         }
                                         ASSERT_GE(writer, 0) << "the program never opened the pipe";
                                         EXPECT_EQ(write(writer, "x late\n", 7), 7);
                                         close(writer);
                                       }});
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.output, test.expected) << test.arguments.back();
    EXPECT_EQ(outcome.status, 0);
  }
}

// A named pipe cannot be read again: its lines longer than a read block are
// kept by the search only as far as their outcome needs them. Whatever the
// encoding, options and pattern, the output is that of the same bytes in a
// regular file.
TEST(SpecialFilesTest, NamedPipeLinesLongerThanABlockAsInARegularFile) {
  // The same text in UTF-8 and in UTF-16LE after its mark: a line of words
  // with a character above U+FFFF, which takes a surrogate pair.
  std::string text;
  std::u16string units;
  auto add = [&](const std::string& utf8, const std::u16string& same) {
    text += utf8;
    units += same;
  };
  auto addAscii = [&](const std::string& ascii) { add(ascii, std::u16string(ascii.begin(), ascii.end())); };
  auto addLongLine = [&] {
    for (int i = 0; i < 20'000; ++i) {
      addAscii("word ");
      add("\xF0\x9F\x98\x80", u"\U0001F600");
      add(" caf\xC3\xA9 ", u" caf\u00E9 ");
    }
  };
  addAscii("short zqx\n");
  addLongLine();
  addAscii("zqx");
  addLongLine();
  addAscii("\n");
  addLongLine();
  addAscii("\r\nend zqx");
  for (const std::string& bytes : {text, Utf16File(units, ByteOrder::LittleEndian)}) {
    TempDirectory tree;
    tree.Write("a.txt", bytes);
    const std::string pipePath = tree.Path() + "/a.fifo";
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0644), 0);
    // Not -l: it stops reading at the first qualifying line, and the writer
    // here would wait for ever.
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"-v"}, {"-c"}, {"-v", "-c"}}) {
      for (const char* pattern : {"zqx", "zq+x"}) {
        std::vector<std::string> arguments = options;
        arguments.push_back(pattern);
        arguments.push_back("a.txt");
        const Outcome regular = RunBinary({.arguments = arguments, .workingDirectory = tree.Path()});
        arguments.back() = "a.fifo";
        // Opened for writing and reading here, so that the program's open
        // does not wait and the program sees the end once it is closed.
        const int pipeEnd = open(pipePath.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(pipeEnd, 0);
        // Its output goes to a file: it is read only after the pipe is fed.
        const Outcome piped = RunBinary({.arguments = arguments,
                                         .stdoutKind = StdoutKind::File,
                                         .workingDirectory = tree.Path(),
                                         .whileRunning = [&](int) {
                                           for (std::size_t at = 0; at < bytes.size();) {
                                             const ssize_t written =
                                                 write(pipeEnd, bytes.data() + at, bytes.size() - at);
                                             if (written <= 0) break;
                                             at += static_cast<std::size_t>(written);
                                           }
                                           close(pipeEnd);
                                         }});
        std::string expected = regular.output;
        for (std::size_t at = expected.find("a.txt"); at != std::string::npos; at = expected.find("a.txt", at)) {
          expected.replace(at, 5, "a.fifo");
        }
        EXPECT_EQ(piped.output, expected) << pattern << " options " << options.size();
        EXPECT_EQ(piped.status, regular.status);
      }
    }
  }
}

TEST(SpecialFilesTest, SocketAmongEntriesCannotBeOpened) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "the C library's text; WindowsTest has the system's";
  TempDirectory tree;
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = tree.Path() + "/s.sock";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Outcome outcome =
      RunBinary({.arguments = {"x", "*"}, .workingDirectory = tree.Path(), .timeoutSeconds = 20});
  close(sock);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportMessage(outcome.errors), "Cannot open file \"" + path + "\". No such device or address.");
}

}  // namespace
}  // namespace tarnwick::testing
