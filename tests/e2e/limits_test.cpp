// The system's limits, end to end: open descriptors, file leases, the file
// size limit, the CPUs the process may use and its address space. Whatever
// limit a run meets, it ends as one file after another would under the same
// limit: with the same output and status, or with a clear report; never with
// a signal, and never failing where less would pass.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/process_runner.h"
#include "support/report_text.h"
#include "support/sanitized.h"
#include "support/temp_tree.h"

namespace tarnwick::testing {
namespace {

std::function<void()> Limit(int resource, rlim_t value) {
  return [resource, value] {
    const rlimit bound{value, value};
    setrlimit(resource, &bound);
  };
}

// Narrows the process to its first `count` allowed CPUs.
std::function<void()> OnCpus(int count) {
  return [count] {
    cpu_set_t all;
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &narrow);
        ++taken;
      }
    }
    sched_setaffinity(0, sizeof narrow, &narrow);
  };
}

// Many small files, some of whose lines qualify.
void WriteManyFiles(const TempDirectory& tree, int count) {
  for (int i = 0; i < count; ++i) {
    tree.Write("f" + std::to_string(1000 + i) + ".txt",
               "line " + std::to_string(i) + " x\nother\n" + std::string(i % 7, 'x') + "\n");
  }
}

// --- Opening ahead ------------------------------------------------------------

// With few descriptors the workers' opening ahead fails (EMFILE): those
// files are opened at their turn, and the run passes wherever one file after
// another (the run on one CPU) does, which needs one descriptor for its file.
TEST(OpeningAheadTest, FewDescriptorsLeaveFilesToTheirTurn) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "descriptor limits are a POSIX matter";
  // UndefinedBehaviorSanitizer checks memory through a pipe of its own: with
  // no descriptor left it takes every object for an invalid one.
  if (kSanitized) GTEST_SKIP() << "the sanitizers need descriptors of their own";
  TempDirectory tree;
  WriteManyFiles(tree, 300);
  const Outcome expected = RunBinary({.arguments = {"x", "*.txt"}, .workingDirectory = tree.Path()});
  ASSERT_EQ(expected.status, 0);
  int passedAlone = 0;
  for (const rlim_t descriptors : {4, 5, 6, 7, 8, 10, 12, 16, 24}) {
    const auto limit = Limit(RLIMIT_NOFILE, descriptors);
    const auto alone = OnCpus(1);
    const Outcome oneAfterAnother =
        RunBinary({.arguments = {"x", "*.txt"}, .workingDirectory = tree.Path(), .beforeExec = [&] {
                     limit();
                     alone();
                   }});
    if (oneAfterAnother.status != 0) continue;
    ++passedAlone;
    const Outcome outcome =
        RunBinary({.arguments = {"x", "*.txt"}, .workingDirectory = tree.Path(), .beforeExec = limit});
    EXPECT_EQ(outcome.status, 0) << descriptors << " descriptors: " << ReportMessage(outcome.errors);
    EXPECT_TRUE(outcome.output == oneAfterAnother.output) << descriptors << " descriptors";
    // Where the listing has its two descriptors, it lists every file.
    if (descriptors >= 6) {
      EXPECT_TRUE(outcome.output == expected.output) << descriptors << " descriptors";
    }
  }
  EXPECT_GE(passedAlone, 7);
}

// A process that holds a write lease on one file and gives it up when told
// that a reader wants the file (SIGIO), as a program that caches a file's
// contents does.
class WriteLeaseHolder {
 public:
  explicit WriteLeaseHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      static volatile sig_atomic_t broken = 0;
      static int descriptor = -1;
      struct sigaction action {};
      action.sa_handler = [](int) {
        fcntl(descriptor, F_SETLEASE, F_UNLCK);
        broken = 1;
      };
      sigaction(SIGIO, &action, nullptr);
      descriptor = open(path.c_str(), O_RDONLY);
      const char held = descriptor >= 0 && fcntl(descriptor, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
      if (write(ready[1], &held, 1) != 1) _exit(2);
      for (int waited = 0; !broken && waited < 600; ++waited) usleep(100'000);
      _exit(broken ? 0 : 1);
    }
    close(ready[1]);
    char held = 'n';
    holding_ = pid_ > 0 && read(ready[0], &held, 1) == 1 && held == 'y';
    close(ready[0]);
  }
  ~WriteLeaseHolder() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Holding() const { return holding_; }
  // Whether the lease was broken, and given up, by the time the holder ends.
  bool WasBroken() {
    int status = 0;
    const bool ended = waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// A worker's open of a leased file fails at once (EWOULDBLOCK) while the
// lease is broken; the file is opened at its turn, once the holder has given
// the lease up, and the run is that of one file after another.
TEST(OpeningAheadTest, FileUnderAWriteLeaseIsOpenedAtItsTurn) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "file leases are a Linux matter";
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take a lease on a file of the test's";
  TempDirectory tree;
  WriteManyFiles(tree, 200);
  const Outcome expected = RunBinary({.arguments = {"x", "*.txt"}, .workingDirectory = tree.Path()});
  ASSERT_EQ(expected.status, 0);
  for (const int leased : {1003, 1020, 1100}) {
    WriteLeaseHolder holder(tree.PathOf("f" + std::to_string(leased) + ".txt"));
    ASSERT_TRUE(holder.Holding());
    const Outcome outcome = RunBinary({.arguments = {"x", "*.txt"}, .workingDirectory = tree.Path()});
    EXPECT_EQ(outcome.status, 0) << "f" << leased << ": " << ReportMessage(outcome.errors);
    EXPECT_TRUE(outcome.output == expected.output) << "f" << leased;
    EXPECT_TRUE(holder.WasBroken()) << "f" << leased;
  }
}

// --- A directory at its turn ---------------------------------------------------

// A name listed as a named pipe that is a directory by the time its turn
// comes fails as an open error, as a directory named as a file always
// fails, and not as a read error.
TEST(DirectoryAtItsTurnTest, FailsToOpen) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "Wine's named pipes are not the file system's";
  TempDirectory tree;
  const std::string first = tree.PathOf("a");
  const std::string second = tree.PathOf("b");
  ASSERT_EQ(mkfifo(first.c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(second.c_str(), 0644), 0);
  const Outcome outcome = RunBinary(
      {.arguments = {"x", "*"}, .workingDirectory = tree.Path(), .timeoutSeconds = 30, .whileRunning = [&](int) {
         // Opens once the run opens the first pipe: both are listed by then.
         const int writer = open(first.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_GE(writer, 0);
         unlink(second.c_str());
         mkdir(second.c_str(), 0755);
         EXPECT_EQ(write(writer, "x\n", 2), 2);
         close(writer);
       }});
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.output, "File: a\r\nx\r\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportHeadline(outcome.errors), "Exception EFOpenError in module tarnwick at XXXXXXXX.");
  EXPECT_EQ(ReportMessage(outcome.errors), "Cannot open file \"" + second + "\". Is a directory.");
}

// --- The file size limit --------------------------------------------------------

// A write past the file size limit (ulimit -f) is a failed write, reported
// as such, and not the end of the process by SIGXFSZ: everything up to the
// limit is written.
TEST(FileSizeLimitTest, WritePastTheLimitIsAFailedWrite) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "the file size limit is a POSIX matter";
  TempDirectory tree;
  std::string text;
  for (int line = 0; text.size() < 1'400'000; ++line) text += "a hit on line " + std::to_string(line) + "\n";
  tree.Write("in.txt", text);
  const Outcome whole = RunBinary(
      {.arguments = {"hit", "in.txt"}, .stdoutKind = StdoutKind::File, .workingDirectory = tree.Path()});
  ASSERT_EQ(whole.status, 0);
  const rlim_t limit = 64 << 10;
  const Outcome outcome = RunBinary({.arguments = {"hit", "in.txt"},
                                     .stdoutKind = StdoutKind::File,
                                     .workingDirectory = tree.Path(),
                                     .beforeExec = Limit(RLIMIT_FSIZE, limit)});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(ReportHeadline(outcome.errors), "Exception EInOutError in module tarnwick at XXXXXXXX.");
  EXPECT_EQ(ReportMessage(outcome.errors), "I/O error 223.");
  EXPECT_TRUE(outcome.output == whole.output.substr(0, limit)) << outcome.output.size() << " bytes written";
}

// --- The CPUs the process may use -------------------------------------------------

// A worker for each CPU that the process may use, and none with one CPU:
// counted while the run waits for the writer of a named pipe at its turn,
// against the run on one CPU (the entry point's thread and the run's own,
// and whatever a sanitizer adds).
TEST(ProcessorsTest, WorkersFollowTheCpusTheProcessMayUse) {
  if (RunsWindowsBinary()) GTEST_SKIP() << "affinity is set the POSIX way here";
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::map<int, std::size_t> threadsOn;
  for (const int cpus : {1, 2, 3}) {
    if (cpus > CPU_COUNT(&all)) break;
    TempDirectory tree;
    tree.Write("a.txt", "x\n");
    const std::string pipePath = tree.PathOf("b");
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0644), 0);
    std::size_t threads = 0;
    const Outcome outcome = RunBinary({.arguments = {"x", "*"},
                                       .workingDirectory = tree.Path(),
                                       .timeoutSeconds = 30,
                                       .beforeExec = OnCpus(cpus),
                                       .whileRunning = [&](int processId) {
                                         const int writer = open(pipePath.c_str(), O_WRONLY | O_CLOEXEC);
                                         ASSERT_GE(writer, 0);
                                         const std::string tasks = "/proc/" + std::to_string(processId) +
                                                                   "/task";
                                         for (const auto& task : std::filesystem::directory_iterator(tasks)) {
                                           (void)task;
                                           ++threads;
                                         }
                                         EXPECT_EQ(write(writer, "x\n", 2), 2);
                                         close(writer);
                                       }});
    EXPECT_EQ(outcome.output, "File: a.txt\r\nx\r\nFile: b\r\nx\r\n");
    EXPECT_EQ(outcome.status, 0);
    threadsOn[cpus] = threads;
  }
  if (threadsOn.size() < 2) GTEST_SKIP() << "one CPU only";
  for (const auto& [cpus, threads] : threadsOn) {
    EXPECT_EQ(threads - threadsOn[1], cpus == 1 ? 0u : static_cast<std::size_t>(cpus)) << cpus << " CPUs";
  }
}

// --- The address space -----------------------------------------------------------

// The paths that take the most memory: a long line on standard input, a
// 30 MB line held whole (a pattern that cannot be searched in windows),
// 10,000 files, and a file of 40+ MB cut into pieces.
struct MemoryPath {
  std::string name;
  Invocation invocation;
};

std::vector<MemoryPath> MemoryPaths(const TempDirectory& tree) {
  std::string text;
  for (int line = 0; text.size() < (42 << 20); ++line) {
    text += "  if (slot.state == State::Waiting) return " + std::to_string(line) + ";\n";
  }
  tree.Write("big.txt", text);
  tree.Write("line30.txt", std::string(30'000'000, 'x') + "y\n");
  for (int i = 0; i < 10'000; ++i)
    tree.Write("many/f" + std::to_string(i) + ".txt", "line " + std::to_string(i) + " static\nother\n");
  std::string longLine;
  for (int i = 0; i < 2'000'000; ++i) longLine += "ab";
  longLine += "c\n";
  return {
      {"long line on standard input", {.arguments = {"-c", "b.*c"}, .input = longLine}},
      {"30 MB line held whole", {.arguments = {"-c", "y(*COMMIT)", "line30.txt"}}},
      {"10,000 files", {.arguments = {"-c", "static", "many/*.txt"}}},
      {"a file cut into pieces", {.arguments = {"-v", "9", "big.txt"}}},
  };
}

// Under each limit, in ascending order, every path ends with the out-of-memory
// report or exactly the output of the run without a limit, and from the first
// limit that succeeds upwards it always succeeds; never with a signal.
void SweepAddressSpace(const std::vector<rlim_t>& megabytes) {
  TempDirectory tree;
  for (MemoryPath& path : MemoryPaths(tree)) {
    path.invocation.workingDirectory = tree.Path();
    const Outcome expected = RunBinary(path.invocation);
    ASSERT_EQ(expected.status, 0) << path.name;
    rlim_t firstSuccess = 0;
    for (const rlim_t limit : megabytes) {
      Invocation limited = path.invocation;
      limited.beforeExec = Limit(RLIMIT_AS, limit << 20);
      const Outcome outcome = RunBinary(limited);
      const std::string where = path.name + " in " + std::to_string(limit) + " MB";
      if (outcome.status == 0) {
        if (firstSuccess == 0) firstSuccess = limit;
        EXPECT_TRUE(outcome.output == expected.output) << where;
        continue;
      }
      EXPECT_EQ(outcome.status, 1) << where;
      EXPECT_EQ(ReportMessage(outcome.errors), "Out of memory.") << where;
      EXPECT_EQ(firstSuccess, 0u) << where << " fails, where " << firstSuccess << " MB passed";
    }
    EXPECT_NE(firstSuccess, 0u) << path.name << " never passed";
  }
}

TEST(AddressSpaceTest, MoreNeverFailsWhereLessPasses) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit leaves";
  if (RunsWindowsBinary()) GTEST_SKIP() << "address-space limits are a POSIX matter";
  SweepAddressSpace({32, 48, 64, 80, 96, 112, 128, 136, 152, 200, 264, 280, 320, 600, 1000, 2000});
}

TEST(AddressSpaceTest, MoreNeverFailsWhereLessPassesSlow) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than any limit leaves";
  if (RunsWindowsBinary()) GTEST_SKIP() << "address-space limits are a POSIX matter";
  std::vector<rlim_t> megabytes;
  for (rlim_t limit = 16; limit <= 400; limit += 8) megabytes.push_back(limit);
  for (rlim_t limit = 448; limit <= 4096; limit += 64) megabytes.push_back(limit);
  SweepAddressSpace(megabytes);
}

// One recursion limit per run: lines of every length around the limit, in
// files searched by the writing thread and by workers, in an order unrelated
// to their length. Every line shorter than the longest that qualifies
// qualifies too, whatever thread searched it, and nothing runs off a stack.
TEST(RecursionLimitTest, OneLimitForEveryThreadOfTheRun) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' frames are larger than the engine's measure of them";
  if (RunsWindowsBinary()) GTEST_SKIP() << "the stacks are planned under an address-space limit here";
  TempDirectory tree;
  std::vector<std::size_t> lengths;
  for (double length = 500; length < 300'000; length *= 1.08)
    lengths.push_back(static_cast<std::size_t>(length));
  std::vector<std::size_t> order(lengths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::map<std::string, std::size_t> lengthOf;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string name = "d" + std::to_string(100 + i) + ".txt";
    // Twice each length: the copies are searched apart.
    for (const std::string& file : {name, "e" + name}) {
      tree.Write(file, std::string(lengths[order[i]], 'a') + "c\n");
      lengthOf[file] = lengths[order[i]];
    }
  }
  // Under a limit, so that the stacks are small, and every length from some
  // that qualify to some that do not is there.
  for (const int cpus : {2, 64}) {
    const auto limit = Limit(RLIMIT_AS, rlim_t{1200} << 20);
    const auto onCpus = OnCpus(cpus);
    const Outcome outcome = RunBinary({.arguments = {"-l", "(a|b)*c", "*.txt"},
                                       .workingDirectory = tree.Path(),
                                       .timeoutSeconds = 300,
                                       .beforeExec = [&] {
                                         limit();
                                         onCpus();
                                       }});
    ASSERT_EQ(outcome.status, 0) << outcome.errors;
    // -l names the files with a qualifying line.
    std::set<std::string> named;
    for (std::size_t pos = 0; (pos = outcome.output.find("File: ", pos)) != std::string::npos;) {
      const std::size_t end = outcome.output.find("\r\n", pos);
      named.insert(outcome.output.substr(pos + 6, end - pos - 6));
      pos = end;
    }
    std::size_t longestQualifying = 0;
    std::size_t shortestNot = ~std::size_t{0};
    std::size_t qualifying = 0;
    for (const auto& [file, length] : lengthOf) {
      if (named.count(file) != 0) {
        ++qualifying;
        longestQualifying = std::max(longestQualifying, length);
      } else {
        shortestNot = std::min(shortestNot, length);
      }
    }
    EXPECT_LT(longestQualifying, shortestNot) << cpus << " CPUs";
    EXPECT_GT(qualifying, 0u);
    EXPECT_LT(qualifying, lengthOf.size()) << "no line reached the limit";
  }
}

// --- Memory kept by the threads' allocations ---------------------------------------

// A file cut into pieces whose every line qualifies, into a slow reader: the
// output that waits is bounded, and what the threads free is not kept for
// each of them apart, so that the run stays well within what its bounds give
// (about 22 MB: the output that may wait, and each worker's means of
// searching) on every core; with a malloc arena for each thread it took 23 MB
// here, and more the longer it ran.
TEST(AllocationTest, PiecesIntoASlowReaderStayWithinTheStatedMemory) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's own memory is counted in the resident set";
  if (RunsWindowsBinary()) GTEST_SKIP() << "the resident set is measured the POSIX way here";
  const auto lines = [](const char* end) {
    std::string text;
    for (int line = 0; line < 1'500'000; ++line) {  // 64 MB
      text += "  if (slot.state == State::Waiting) return " + std::to_string(line) + ";" + end;
    }
    return text;
  };
  TempDirectory tree;
  tree.Write("big.txt", lines("\n"));
  // A reader of about 50 MB/s, which looks at the program's own peak as it
  // goes: the process's peak as its parent learns it would also count the
  // memory of the test process that it was a copy of before it started.
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    if (chdir(tree.Path().c_str()) != 0) _exit(127);
    Execute(CommandFor({"-v", "zzzz", "big.txt"}));
  }
  close(output[1]);
  const auto peakOf = [child] {
    std::ifstream status("/proc/" + std::to_string(child) + "/status");
    std::string field;
    while (status >> field && field != "VmHWM:") {
    }
    long kib = 0;
    status >> kib;
    return kib;
  };
  std::string written;
  std::vector<char> buffer(64 << 10);
  long peakKiB = 0;
  for (int reads = 0;; ++reads) {
    const ssize_t got = read(output[0], buffer.data(), buffer.size());
    if (got <= 0) break;
    written.append(buffer.data(), static_cast<std::size_t>(got));
    std::this_thread::sleep_for(std::chrono::microseconds(1300));
    if (reads % 16 == 0) peakKiB = std::max(peakKiB, peakOf());
  }
  close(output[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(written == "File: big.txt\r\n" + lines("\r\n"));
  EXPECT_GT(peakKiB, 0);
  EXPECT_LE(peakKiB, 18 << 10);
}

}  // namespace
}  // namespace tarnwick::testing
