// Cases where tarnwick.exe under Wine writes other bytes than the Linux build,
// by the rules of Windows: the ANSI and OEM code pages, the system's own
// message texts and error codes, backslash directory parts, share modes.
// They run only when the binary under test is started through a launcher
// (scripts/test-windows); the environment pins the ANSI code page to 1252 and
// the OEM code page to 437. Where Wine answers other than Windows, the case
// expects Wine's answer and says so.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "support/process_runner.h"
#include "support/report_text.h"
#include "support/temp_tree.h"

namespace tarnwick::testing {
namespace {

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunsWindowsBinary()) GTEST_SKIP() << "runs only against tarnwick.exe under Wine";
  }

  Outcome Search(std::vector<std::string> arguments) {
    return RunBinary({.arguments = std::move(arguments), .workingDirectory = tree_.Path()});
  }

  TempDirectory tree_;
};

TEST_F(WindowsTest, UnmarkedFilesAreReadInTheAnsiCodePage) {
  tree_.Write("plain.txt", "caf\xC3\xA9\r\n");
  tree_.Write("marked.txt",
              "\xEF\xBB\xBF"
              "caf\xC3\xA9\n");
  // C3 A9 without a mark is two characters, each written back as its byte.
  const Outcome plain = Search({"^caf..$", "plain.txt"});
  EXPECT_EQ(plain.output, "File: plain.txt\r\ncaf\xC3\xA9\r\n");
  EXPECT_EQ(plain.status, 0);
  // After the UTF-8 mark it is one character, written in code page 1252.
  const Outcome marked = Search({"^caf.$", "*.txt"});
  EXPECT_EQ(marked.output, "File: marked.txt\r\ncaf\xE9\r\n");
  EXPECT_EQ(marked.status, 0);
}

TEST_F(WindowsTest, StandardInputIsReadInTheAnsiCodePage) {
  // An argument arrives as UTF-16 (é); the piped line holds two characters.
  const Outcome outcome =
      RunBinary({.arguments = {"-c", "^\xC3\x83\xC2\xA9$|\xC3\xA9"}, .input = "\xC3\xA9\n\xE9\n"});
  EXPECT_EQ(outcome.output, "File: stdin\r\n2 matches\r\n");
  EXPECT_EQ(outcome.status, 0);
}

TEST_F(WindowsTest, DirectoryPartEndsAtBackslashColonOrSlash) {
  tree_.Write("sub/c.txt", "alpha sub\n");
  const Outcome outcome = Search({"alpha", "sub\\*.txt", "sub/c.*", "missing\\*"});
  EXPECT_EQ(outcome.output, "File: sub\\c.txt\r\nalpha sub\r\nFile: sub/c.txt\r\nalpha sub\r\n");
  EXPECT_EQ(outcome.status, 0);
}

// Starts the helper that holds a file open for writing and waits until it has.
class WriterHoldingFile {
 public:
  WriterHoldingFile(const std::string& directory, const std::string& name) {
    const char* helper = std::getenv("TARNWICK_HOLD_OPEN");
    if (helper == nullptr) return;
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(directory.c_str()) != 0) _exit(125);
      dup2(input[0], 0);
      dup2(output[1], 1);
      for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
      Execute({Launcher(), helper, name});
    }
    close(input[0]);
    close(output[1]);
    release_ = input[1];
    std::string said;
    char chunk[64];
    ssize_t got;
    while (said.find('\n') == std::string::npos && (got = read(output[0], chunk, sizeof chunk)) > 0) {
      said.append(chunk, static_cast<std::size_t>(got));
    }
    close(output[0]);
    holding_ = said.rfind("held", 0) == 0;
  }

  ~WriterHoldingFile() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  bool Holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool holding_ = false;
};

TEST_F(WindowsTest, FileHeldForWritingIsASharingViolationReportedInTheOemCodePage) {
  if (std::getenv("TARNWICK_HOLD_OPEN") == nullptr) GTEST_SKIP() << "TARNWICK_HOLD_OPEN is not set";
  tree_.Write("a.txt", "x\n");
  const std::string name = "h\xC3\xA9ld.txt";
  tree_.Write(name, "x\n");
  Outcome outcome;
  {
    WriterHoldingFile writer(tree_.Path(), name);
    ASSERT_TRUE(writer.Holding());
    outcome = Search({"x", "a.txt", name, "a.txt"});
  }
  EXPECT_EQ(outcome.output, "File: a.txt\r\nx\r\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportHeadline(outcome.errors), "Exception EFOpenError in module tarnwick.exe at XXXXXXXX.");
  // The full path and the system's text for error 32 (Wine's wording;
  // Windows says "The process cannot access the file because it is being
  // used by another process"), é as 82 in the OEM code page 437.
  EXPECT_EQ(ReportMessage(outcome.errors),
            "Cannot open file \"" + WindowsPath(tree_.Path()) + "\\h\x82ld.txt\". Sharing violation.");
  EXPECT_EQ(outcome.errors.substr(outcome.errors.size() - 4), "\r\n\r\n");

  // Once the writer has gone, the file is read.
  EXPECT_EQ(Search({"x", name}).output, "File: " + std::string("h\xE9ld.txt") + "\r\nx\r\n");
}

TEST_F(WindowsTest, OpenErrorWithoutASystemText) {
  tree_.Write("a.txt", "x\n");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = tree_.Path() + "/s.sock";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Outcome outcome = Search({"x", "*"});
  close(sock);
  EXPECT_EQ(outcome.output, "File: a.txt\r\nx\r\n");
  EXPECT_EQ(outcome.status, 1);
  // Wine lists a socket as a file but cannot open it, and FormatMessageW has
  // no text for the code it gives: the message ends where the text would
  // stand, and the report adds its full stop.
  EXPECT_EQ(ReportMessage(outcome.errors), "Cannot open file \"" + WindowsPath(path) + "\". .");
}

TEST_F(WindowsTest, ModuleNameAndAStableCodeOffset) {
  const Outcome first = RunBinary({.arguments = {"a(b"}, .input = "x\n"});
  const Outcome second = RunBinary({.arguments = {"-c", "a(b"}, .input = "y\n"});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(ReportHeadline(first.errors),
            "Exception ERegularExpressionError in module tarnwick.exe at XXXXXXXX.");
  // The image is loaded at the same base in every run.
  EXPECT_EQ(first.errors.substr(0, first.errors.find("\r\n")),
            second.errors.substr(0, second.errors.find("\r\n")));
}

struct StreamCase {
  const char* name;
  StdoutKind stdoutKind;
  StdinKind stdinKind;
  std::string input;
  int status;
  std::string message;  // the report's message line, or empty for none
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

class WindowsStreamTest : public ::testing::TestWithParam<StreamCase> {
 protected:
  void SetUp() override {
    if (!RunsWindowsBinary()) GTEST_SKIP() << "runs only against tarnwick.exe under Wine";
  }
};

TEST_P(WindowsStreamTest, ErrorCodesOfTheSystem) {
  const StreamCase& c = GetParam();
  const Outcome outcome =
      RunBinary({.arguments = {"x"}, .input = c.input, .stdinKind = c.stdinKind, .stdoutKind = c.stdoutKind});
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(ReportMessage(outcome.errors), c.message);
  if (!c.message.empty()) {
    EXPECT_EQ(ReportHeadline(outcome.errors), "Exception EInOutError in module tarnwick.exe at XXXXXXXX.");
  }
}

std::string ManyLines() {
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "x line " + std::to_string(i) + "\n";
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsStreamTest,
    ::testing::Values(
        // Windows says 232 (ERROR_NO_DATA); Wine says 233.
        StreamCase{"ReaderGone", StdoutKind::PipeClosedEarly, StdinKind::Bytes, ManyLines(), 1,
                   "I/O error 233."},
        // ERROR_DISK_FULL (112): the I/O error table names only the old code 101.
        StreamCase{"FullDevice", StdoutKind::DevFull, StdinKind::Bytes, "x\n", 1, "I/O error 112."},
        // Wine gives a closed standard input a handle whose reads fail with 1
        // (Windows: no handle, error 6).
        StreamCase{"ClosedInput", StdoutKind::Pipe, StdinKind::Closed, "", 1, "I/O error 1."},
        // Wine gives a closed standard output a handle that takes every write
        // (Windows: no handle, I/O error 105).
        StreamCase{"ClosedOutput", StdoutKind::Closed, StdinKind::Bytes, "x\n", 0, ""},
        StreamCase{"OutputToAFile", StdoutKind::File, StdinKind::File, "x\n", 0, ""}),
    [](const ::testing::TestParamInfo<StreamCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tarnwick::testing
