/*
 * Runs a program as a child process with a chosen kind of standard input, output and error, and
 * collects its output, exit status and peak memory. RunBinary makes pipes or a pseudo-terminal,
 * forks, and rewires the descriptors in the child before Execute starts the command from
 * CommandFor. The parent then serves its ends in one poll loop under a deadline and reaps the
 * child last. WaitUntilStarted tells from a child's signal masks when the program has taken over
 * from the forked runner.
 */
#include "support/process_runner.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "support/temp_tree.h"

namespace tarnwick::testing {

namespace {

// Carries on after partial and interrupted writes. Any other failure ends it without a report, so
// the caller can't tell how much was written.
void WriteAll(int descriptor, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::string TarnwickPath() {
  if (const char* path = std::getenv("TARNWICK_BINARY")) return path;
  return TARNWICK_BINARY_PATH;
}

std::string Launcher() {
  const char* launcher = std::getenv("TARNWICK_LAUNCHER");
  return launcher != nullptr ? launcher : "";
}

bool RunsWindowsBinary() { return !Launcher().empty(); }

// Turns "/tmp/a.txt" into "Z:\tmp\a.txt"; the path has to be absolute for the result to be so.
std::string WindowsPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return "Z:" + path;
}

std::vector<std::string> CommandFor(const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  if (RunsWindowsBinary()) command.push_back(Launcher());
  command.push_back(TarnwickPath());
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// execv does no PATH search, so the first part must be a path. It returns only on failure, and
// _exit then leaves without running the exit handlers copied from the test process.
void Execute(std::vector<std::string> command) {
  std::vector<char*> argv;
  for (std::string& part : command) argv.push_back(part.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

Outcome RunBinary(const Invocation& invocation) {
  // A child that stops reading early must not take the test down with it.
  signal(SIGPIPE, SIG_IGN);
  Outcome outcome;
  TempDirectory scratch;
  const bool inputFile = invocation.stdinKind == StdinKind::File ||
                         invocation.stdinKind == StdinKind::WriteOnly;
  const std::string inputPath = inputFile ? scratch.Write("stdin.bin", invocation.input) : std::string();
  const std::string outputPath = scratch.Path() + "/stdout.bin";

  // -1 marks an end that was never made; the tests for >= 0 further down rely on it.
  int outputPipe[2] = {-1, -1};
  int errorPipe[2] = {-1, -1};
  int inputPipe[2] = {-1, -1};
  if (pipe(errorPipe) != 0) throw std::runtime_error("pipe failed");
  const bool pipedOutput = invocation.stdoutKind == StdoutKind::Pipe ||
                           invocation.stdoutKind == StdoutKind::PipeClosedEarly;
  if (pipedOutput && pipe(outputPipe) != 0) throw std::runtime_error("pipe failed");
  if (invocation.stdinKind == StdinKind::Bytes && pipe(inputPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const bool terminal = invocation.stdinKind == StdinKind::Terminal ||
                        invocation.stdoutKind == StdoutKind::Terminal;
  int terminalMaster = -1;
  pid_t child;
  if (terminal) {
    // forkpty puts the terminal on descriptors 0, 1 and 2 of the child, so the switches below
    // replace just those that are to be something else.
    child = forkpty(&terminalMaster, nullptr, nullptr, nullptr);
  } else {
    child = fork();
  }
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (!invocation.workingDirectory.empty() && chdir(invocation.workingDirectory.c_str()) != 0) {
      // Setup failures have statuses of their own: 125 for the directory, 126 for the user change,
      // 127 for a failed exec.
      _exit(125);
    }
    switch (invocation.stdinKind) {
      case StdinKind::Bytes: dup2(inputPipe[0], 0); break;
      case StdinKind::File: {
        const int in = open(inputPath.c_str(), O_RDONLY);
        dup2(in, 0);
        close(in);
        break;
      }
      case StdinKind::Closed: close(0); break;
      case StdinKind::Terminal: break;  // the pty is already standard input
      case StdinKind::Named:
      case StdinKind::WriteOnly: {
        const int in = invocation.stdinKind == StdinKind::Named ? open(invocation.stdinPath.c_str(), O_RDONLY)
                                                                : open(inputPath.c_str(), O_WRONLY);
        dup2(in, 0);
        close(in);
        break;
      }
    }
    switch (invocation.stdoutKind) {
      case StdoutKind::Pipe:
      case StdoutKind::PipeClosedEarly: dup2(outputPipe[1], 1); break;
      case StdoutKind::File: {
        const int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        close(out);
        break;
      }
      case StdoutKind::Closed: close(1); break;
      case StdoutKind::DevFull: {
        const int out = open("/dev/full", O_WRONLY);
        dup2(out, 1);
        close(out);
        break;
      }
      case StdoutKind::Terminal: break;
      case StdoutKind::ReadOnly: {
        const int out = open(outputPath.c_str(), O_RDONLY | O_CREAT, 0644);
        dup2(out, 1);
        close(out);
        break;
      }
    }
    switch (invocation.stderrKind) {
      case StderrKind::Pipe: dup2(errorPipe[1], 2); break;
      case StderrKind::Closed: close(2); break;
      case StderrKind::DevFull: {
        const int error = open("/dev/full", O_WRONLY);
        dup2(error, 2);
        close(error);
        break;
      }
    }
    // Runs with the final standard streams in place but before the user change, so it still has
    // the runner's rights.
    if (invocation.beforeExec) invocation.beforeExec();
    if (invocation.userId >= 0) {
      const auto id = static_cast<uid_t>(invocation.userId);
      // The user id goes last: once it is given up, the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(126);
    }
    // Must follow the redirections, which copy from these descriptors. It also closes the child's
    // own copy of the input pipe's write end, which would otherwise keep it from ever seeing the
    // end of its input.
    for (int descriptor = 3; descriptor < 1024; ++descriptor) close(descriptor);
    // An ignored signal stays ignored across exec, so the setting made for the runner is undone
    // here.
    signal(SIGPIPE, SIG_DFL);
    Execute(CommandFor(invocation.arguments));
  }

  // While the parent held a write end, reading that pipe would never report its end and the loop
  // would run into the deadline.
  close(errorPipe[1]);
  if (outputPipe[1] >= 0) close(outputPipe[1]);
  if (inputPipe[0] >= 0) close(inputPipe[0]);
  if (invocation.stdoutKind == StdoutKind::PipeClosedEarly) {
    close(outputPipe[0]);
    // Keeps the closed end out of the poll loop; the child's later writes to this pipe fail.
    outputPipe[0] = -1;
  }
  if (invocation.whileRunning) invocation.whileRunning(child);

  // Feed standard input and drain the outputs together, so that neither side
  // blocks the other whatever the sizes.
  std::size_t inputDone = 0;
  const std::string& input = invocation.input;
  int inputWriter = inputPipe[1];
  // A blocking write of a large input could stall here while the child stalls on output that
  // nobody drains.
  if (inputWriter >= 0) fcntl(inputWriter, F_SETFL, O_NONBLOCK);
  if (terminalMaster >= 0 && invocation.stdinKind == StdinKind::Terminal) {
    WriteAll(terminalMaster, input);
  }
  if (inputWriter >= 0 && input.empty()) {
    close(inputWriter);
    inputWriter = -1;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(invocation.timeoutSeconds);
  int outputReader = outputPipe[0];
  int errorReader = errorPipe[0];
  char chunk[65536];
  // The outputs alone keep the loop going; input still unsent when they have all ended is dropped.
  while (outputReader >= 0 || errorReader >= 0 || terminalMaster >= 0) {
    std::vector<pollfd> waits;
    if (outputReader >= 0) waits.push_back({outputReader, POLLIN, 0});
    if (errorReader >= 0) waits.push_back({errorReader, POLLIN, 0});
    if (terminalMaster >= 0) waits.push_back({terminalMaster, POLLIN, 0});
    if (inputWriter >= 0) waits.push_back({inputWriter, POLLOUT, 0});
    // Worked out anew each round, so a child that keeps writing can't push the deadline back.
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) {
      outcome.timedOut = true;
      kill(child, SIGKILL);
      break;
    }
    if (poll(waits.data(), waits.size(), left) < 0 && errno != EINTR) break;
    for (const pollfd& wait : waits) {
      // Hang-ups and errors set revents too, and the write or read below then finds out which it
      // is.
      if (wait.revents == 0) continue;
      if (wait.fd == inputWriter) {
        const ssize_t put = write(inputWriter, input.data() + inputDone, input.size() - inputDone);
        if (put > 0) inputDone += static_cast<std::size_t>(put);
        // The child no longer reads, as with EPIPE. Counting the input as done closes the writer.
        if (put < 0 && errno != EAGAIN && errno != EINTR) inputDone = input.size();
        if (inputDone == input.size()) {
          close(inputWriter);
          inputWriter = -1;
        }
        continue;
      }
      const ssize_t got = read(wait.fd, chunk, sizeof chunk);
      if (got > 0) {
        (wait.fd == errorReader ? outcome.errors : outcome.output).append(chunk, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // Reached at end of file and on read errors alike; on Linux a terminal master reports EIO
      // once its other side is closed.
      close(wait.fd);
      if (wait.fd == outputReader) outputReader = -1;
      if (wait.fd == errorReader) errorReader = -1;
      if (wait.fd == terminalMaster) terminalMaster = -1;
    }
  }
  // Ends still open after a timeout or a failed poll are closed before the wait, so a child
  // blocked on a full pipe is released.
  if (inputWriter >= 0) close(inputWriter);
  if (outputReader >= 0) close(outputReader);
  if (errorReader >= 0) close(errorReader);
  if (terminalMaster >= 0) close(terminalMaster);
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  // A child killed at the deadline by SIGKILL, signal 9, gives 128 + 9 = 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  outcome.peakMemoryKiB = usage.ru_maxrss;
  // Read only after the child is reaped, when its output is complete, and while `scratch` still
  // keeps the directory.
  if (invocation.stdoutKind == StdoutKind::File) outcome.output = ReadFileBytes(outputPath);
  return outcome;
}

namespace {

// Waits until every signal in `signals` is in the process's signal mask named
// `field` ("SigIgn:", "SigCgt:") of /proc/PID/status.
bool WaitForSignalMask(int processId, const char* field, unsigned long long signals, int seconds) {
  const std::string name = field;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(processId) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(name, 0) != 0) continue;
      // The mask is hexadecimal, with signal n at bit n - 1: SIGPIPE, 13, is 0x1000. All the
      // wanted bits must be set at once.
      const unsigned long long mask = std::stoull(line.substr(name.size()), nullptr, 16);
      if ((mask & signals) == signals) return true;
    }
    // A process that is already gone yields no matching line, so the wait lasts its full time and
    // then returns false.
    usleep(2000);
  }
  return false;
}

}  // namespace

bool WaitUntilStarted(int processId, int seconds) {
  // The runner itself ignores SIGPIPE, and a child inherits that until it
  // starts the program; only the program also ignores SIGIO.
  return WaitForSignalMask(processId, "SigIgn:", (1ULL << (SIGPIPE - 1)) | (1ULL << (SIGIO - 1)), seconds);
}

}  // namespace tarnwick::testing
