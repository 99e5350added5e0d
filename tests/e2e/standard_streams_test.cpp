// Standard output and input as the system gives them: closed, full, a pipe
// whose reader goes away, a terminal, a pipeline that waits for input.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include <gtest/gtest.h>

#include "support/process_runner.h"
#include "support/report_text.h"
#include "support/temp_tree.h"

namespace tarnwick::testing {
namespace {

// Runs the program with standard output closed, full, abandoned by its reader, sent to a file or
// read live, and checks what arrives and what is reported. Failure cases form a table whose inputs
// all match the pattern x, so there is something to write. The other tests search with -v zzz,
// which echoes their input because no line contains zzz. LiveChild starts its own child, feeds it
// in steps and reads the output while it runs.
struct StreamFailureCase {
  const char* name;
  StdoutKind stdoutKind;
  std::string input;
  std::string message;
};

void PrintTo(const StreamFailureCase& c, std::ostream* out) { *out << c.name; }

class StreamFailureTest : public ::testing::TestWithParam<StreamFailureCase> {};

TEST_P(StreamFailureTest, ReportedWithStatusOne) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "Linux error codes; WindowsStreamTest has the system's";
  const Outcome outcome =
      RunBinary({.arguments = {"x"}, .input = GetParam().input, .stdoutKind = GetParam().stdoutKind});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportHeadline(outcome.errors), "Exception EInOutError in module tarnwick at XXXXXXXX.");
  EXPECT_EQ(ReportMessage(outcome.errors), GetParam().message);
}

std::string ManyLines() {
  std::string lines;
  // These lines come to 2,688,890 bytes, far more than the 64 KiB a Linux pipe holds by default,
  // so the output cannot simply wait in a pipe whose reader has gone.
  for (int i = 0; i < 200000; ++i) lines += "x line " + std::to_string(i) + "\n";
  return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Table, StreamFailureTest,
    ::testing::Values(StreamFailureCase{"ClosedOutput", StdoutKind::Closed, "x\n", "I/O error 105."},
                      StreamFailureCase{"FullDevice", StdoutKind::DevFull, "x\n", "Disk full."},
                      StreamFailureCase{"ReaderGone", StdoutKind::PipeClosedEarly, ManyLines(),
                                        "I/O error 232."}),
    [](const ::testing::TestParamInfo<StreamFailureCase>& param) { return std::string(param.param.name); });

TEST(StandardStreamsTest, OutputToAFileIsComplete) {
  const std::string input = ManyLines();
  const Outcome outcome =
      RunBinary({.arguments = {"-v", "zzz"}, .input = input, .stdoutKind = StdoutKind::File});
  std::string expected = "File: stdin\r\n";
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t end = input.find('\n', at);
    expected += input.substr(at, end - at) + "\r\n";
    at = end + 1;
  }
  EXPECT_EQ(outcome.output, expected);
  EXPECT_EQ(outcome.status, 0);
}

// A child with standard input on a pipe we feed and standard output on a
// pipe or a terminal we read, to see when each line arrives.
class LiveChild {
 public:
  explicit LiveChild(bool terminalOutput, const std::vector<std::string>& arguments = {"-v", "zzz"}) {
    int input[2];
    EXPECT_EQ(pipe(input), 0);
    termios raw{};
    cfmakeraw(&raw);
    int output[2] = {-1, -1};
    if (terminalOutput) {
      pid_ = forkpty(&reader_, nullptr, &raw, nullptr);
    } else {
      EXPECT_EQ(pipe(output), 0);
      pid_ = fork();
      reader_ = output[0];
    }
    if (pid_ == 0) {
      dup2(input[0], 0);
      if (!terminalOutput) dup2(output[1], 1);
      for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
      Execute(CommandFor(arguments));
    }
    close(input[0]);
    if (output[1] >= 0) close(output[1]);
    writer_ = input[1];
  }

  // Killing before waiting means the destructor does not depend on the child ending by itself;
  // waitpid then reaps it.
  ~LiveChild() {
    if (writer_ >= 0) close(writer_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    close(reader_);
  }

  void Send(const std::string& bytes) {
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads until `wanted` has arrived in full, or 10 seconds pass.
  std::string ReadUntil(const std::string& wanted) {
    // The result is everything received since the child started, not just the new part. On a
    // timeout or end of output it is whatever came, so the caller's comparison shows the partial
    // text.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (received_.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd entry{reader_, POLLIN, 0};
      if (poll(&entry, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t got = read(reader_, chunk, sizeof chunk);
      if (got <= 0) break;
      received_.append(chunk, static_cast<std::size_t>(got));
      // Wine's console hides the cursor around every write to a terminal.
      if (RunsWindowsBinary()) {
        // Searching all of received_ instead of the new chunk also removes a sequence split
        // between two reads.
        for (const std::string escape : {"\x1B[?25l", "\x1B[?25h"}) {
          for (std::size_t at; (at = received_.find(escape)) != std::string::npos;) {
            received_.erase(at, escape.size());
          }
        }
      }
    }
    return received_;
  }

 private:
  pid_t pid_ = -1;
  int reader_ = -1;
  int writer_ = -1;
  std::string received_;
};

TEST(StandardStreamsTest, EachLineReachesTheReaderBeforeTheNextIsTyped) {
  for (const bool terminal : {true, false}) {
    LiveChild child(terminal);
    // The writer stays open, so output held back until the input ends would not arrive within
    // ReadUntil's deadline.
    child.Send("first\n");
    EXPECT_EQ(child.ReadUntil("first\r\n"), "File: stdin\r\nfirst\r\n") << "terminal: " << terminal;
    child.Send("second\n");
    EXPECT_EQ(child.ReadUntil("second\r\n"), "File: stdin\r\nfirst\r\nsecond\r\n");
  }
}

// At a console the files are searched on every core, and a named pipe among
// them is read at its turn: each line its writer sends is on the terminal
// before the writer sends the next, and the files after it follow.
TEST(StandardStreamsTest, EachLineOfANamedPipeAmongFilesReachesTheConsoleBeforeTheNext) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "no named pipes for the Windows program";
  TempDirectory tree;
  for (int f = 0; f < 20; ++f)
    tree.Write((f < 10 ? "a" : "c") + std::to_string(f) + ".txt", "hit " + std::to_string(f) + "\n");
  const std::string fifo = tree.PathOf("b.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  LiveChild child(true, {"hit", tree.PathOf("*")});
  const int pipe = open(fifo.c_str(), O_WRONLY);  // once the run reaches it
  ASSERT_GE(pipe, 0);
  ASSERT_EQ(write(pipe, "hit first\n", 10), 10);
  EXPECT_NE(child.ReadUntil("hit first\r\n").find("File: " + fifo + "\r\nhit first\r\n"), std::string::npos);
  ASSERT_EQ(write(pipe, "hit second\n", 11), 11);
  EXPECT_NE(child.ReadUntil("hit second\r\n").find("hit first\r\nhit second\r\n"), std::string::npos);
  close(pipe);
  const std::string all = child.ReadUntil("hit 19\r\n");
  EXPECT_NE(all.find("hit second\r\nFile: " + tree.PathOf("c10.txt") + "\r\nhit 10\r\n"), std::string::npos)
      << all;
}

}  // namespace
}  // namespace tarnwick::testing
