// Runs the built tarnwick binary as a user would, in a process of its own:
// real arguments, real standard streams (pipes, files, a closed descriptor,
// /dev/full, a terminal), and returns the exact bytes it wrote and its exit
// status.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tarnwick::testing {

// Named: standard input is the file or directory `stdinPath`, opened for
// reading. WriteOnly: a file opened for writing only, so every read fails.
enum class StdinKind { Bytes, File, Closed, Terminal, Named, WriteOnly };
// ReadOnly: a file opened for reading only, so every write fails.
enum class StdoutKind { Pipe, File, Closed, DevFull, Terminal, PipeClosedEarly, ReadOnly };
enum class StderrKind { Pipe, Closed, DevFull };

struct Invocation {
  std::vector<std::string> arguments;  // after the program name
  std::string input;                   // standard input bytes (Bytes, File, Terminal)
  StdinKind stdinKind = StdinKind::Bytes;
  StdoutKind stdoutKind = StdoutKind::Pipe;
  std::string workingDirectory;  // empty: the test's own
  int timeoutSeconds = 60;
  std::string stdinPath;  // for StdinKind::Named
  StderrKind stderrKind = StderrKind::Pipe;
  int userId = -1;  // >= 0: the child runs as this user (and its group)
  // Called in the child just before it becomes `userId` and starts the
  // program, e.g. to set resource limits.
  std::function<void()> beforeExec;
  // Called in the parent with the child's process id once it has started,
  // before any standard input is fed; the child's output is drained only
  // after it returns. A Bytes standard input stays open until then.
  std::function<void(int processId)> whileRunning;
};

struct Outcome {
  std::string output;  // standard output bytes (a terminal's with its own line handling)
  std::string errors;  // standard error bytes, sanitizer notes that are no fault removed
  int status = -1;     // exit status, or 128 + signal
  bool timedOut = false;
  long peakMemoryKiB = 0;  // the child's largest resident set
};

// The path of the binary under test (set by the build, or by the
// environment variable TARNWICK_BINARY).
std::string TarnwickPath();

// The program that starts the binary under test, from the environment
// variable TARNWICK_LAUNCHER: Wine's loader for tarnwick.exe. Empty when the
// binary is started directly.
std::string Launcher();
bool RunsWindowsBinary();
// The name by which Windows programs under Wine see a Linux path: the root
// is drive Z.
std::string WindowsPath(std::string path);

// The command line that starts the binary under test with `arguments`.
std::vector<std::string> CommandFor(const std::vector<std::string>& arguments);
// execv of `command` in a child process; never returns.
[[noreturn]] void Execute(std::vector<std::string> command);

Outcome RunBinary(const Invocation& invocation);

// Waits until the process has set its signal dispositions up (it ignores
// SIGPIPE), so that signals sent to it meet the program and not the start-up
// of the process. False if it has not after `seconds`.
bool WaitUntilStarted(int processId, int seconds = 30);

}  // namespace tarnwick::testing
