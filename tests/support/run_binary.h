// Runs the built tarnwick binary as a user would: real arguments, real
// standard streams (pipes, files, a closed descriptor, /dev/full, a terminal),
// and returns the exact bytes it wrote and its exit status.
#pragma once

#include <string>
#include <vector>

namespace tarnwick::testing {

enum class StdinKind { Bytes, File, Closed, Terminal };
enum class StdoutKind { Pipe, File, Closed, DevFull, Terminal, PipeClosedEarly };

struct Invocation {
  std::vector<std::string> arguments;  // after the program name
  std::string input;                   // standard input bytes (Bytes, File, Terminal)
  StdinKind stdinKind = StdinKind::Bytes;
  StdoutKind stdoutKind = StdoutKind::Pipe;
  std::string workingDirectory;        // empty: the test's own
  int timeoutSeconds = 60;
};

struct Outcome {
  std::string output;  // standard output bytes (a terminal's with its own line handling)
  std::string errors;  // standard error bytes
  int status = -1;     // exit status, or 128 + signal
  bool timedOut = false;
};

// The path of the binary under test (set by the build).
std::string TarnwickPath();

Outcome RunTarnwick(const Invocation& invocation);

// A fresh empty directory, removed with everything in it when destroyed.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;

  const std::string& Path() const { return path_; }
  // Writes a file (creating parent directories) and returns its path.
  std::string Write(const std::string& relative, const std::string& bytes) const;

 private:
  std::string path_;
};

// The second line of a failure report (its message), without its CR LF.
std::string ReportMessage(const std::string& errors);
// The first line of a failure report, with the code offset masked as XXXXXXXX.
std::string ReportHeadline(const std::string& errors);

}  // namespace tarnwick::testing
