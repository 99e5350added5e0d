// A whole run, in process, on arguments, standard input and a small file tree
// made from the fuzz input, once with the program's search and once with the
// reference search. Both must write the same bytes to standard output,
// the same failure report (its code offset aside) and end with the same
// status.
//
// Patterns are put together mostly from fragments that reach real matches in
// the lines (literals, anchors, lookbehind, \K, classes, alternation, Unicode
// line breaks), and file contents mostly from an alphabet of the characters
// that matter to decoding and line splitting, so that the fuzzer spends its
// time on lines that qualify, or nearly.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "reference/reference_search.h"
#include "support/in_process_run.h"
#include "support/scripted_stream.h"
#include "support/utf16_file.h"

namespace {

using tarnwick::Text;
namespace platform = tarnwick::platform;
using tarnwick::testing::ByteOrder;
using tarnwick::testing::ScriptedStream;

std::string homeDirectory;     // the fuzzer's own working directory
std::string scratchDirectory;  // the runs' working directory, with their files

void Fail(const std::string& what) {
  const std::string message = "whole_run_fuzzer: " + what + "\n";
  if (write(2, message.data(), message.size()) < 0) {
  }
  std::abort();
}

// --- What the run is given -------------------------------------------------

const char16_t* const kFragments[] = {
    u"a",         u"b",           u"ab",   u"x",        u"A",      u"é",     u"^",     u"$",
    u"\\b",       u"\\B",         u"(?i)", u"(?<=a)",   u"(?<!b)", u"(?=b)", u"\\K",   u"[a-c]",
    u"[^a]",      u"[[:alpha:]]", u"\\d",  u"\\w",      u"\\s",    u"\\W",   u"|",     u".",
    u".*",        u"*",           u"+",    u"?",        u"{2}",    u"(",     u")",     u"(?:",
    u"\\x{2028}", u"\\x{1F600}",  u"\\r",  u"\\n",      u"\\f",    u"\\R",   u"\\x00", u"\\xFF",
    u"\\p{L}",    u"(?s)",        u"(?m)", u"\\z",      u"\\Z",    u"\\A",   u"\\1",   u"(a)",
    u"[",         u"]",           u"\\",   u"(?=a\\K)", u"\\X",    u"😀",     u" ",     u"-",
};

const char* const kFilePatterns[] = {
    "*",     "*.txt", "?.txt", "a.txt", "sub/*", "sub/?.txt", "sub",   "missing/*",
    "*.log", ".*",    "\xFF*", "link*", "d.txt", "sub/",      "A.TXT", "*t",
};

// Files that may exist, besides the directories sub/ and d.txt/ that always
// do; link.txt, when present, is a link to nothing.
const char* const kFileNames[] = {
    "a.txt", "b.log", ".hidden", "sub/c.txt", "sub/d", "\xFF\xFE.txt", "e f.txt", "link.txt",
};

// Characters that matter to decoding, splitting and the fragments above.
const char16_t kAlphabet[] = {
    u'a', u'b', u'x',  u'A',  u'B',   u'\r',  u'\n',  u'\n',  u'\x1A', u'é',   u' ',    u'\0',
    u'1', u'_', u'\f', u'\v', 0x2028, 0x0085, 0xD83D, 0xDE00, 0xDC80,  0xFFFD, u'\xFF', u'.',
};

Text Letters(FuzzedDataProvider& provider, std::size_t most) {
  Text text;
  const std::size_t length = provider.ConsumeIntegralInRange<std::size_t>(0, most);
  for (std::size_t i = 0; i < length && provider.remaining_bytes() > 0; ++i) {
    text.push_back(provider.PickValueInArray(kAlphabet));
  }
  return text;
}

std::string Utf8(const Text& text) {
  std::string bytes;
  platform::utf8::Encode(text, bytes);
  return bytes;
}

// An argument as the command line delivers it: bytes up to a NUL, which no
// argument can hold, decoded so that they convert back to the same bytes.
Text Argument(std::string bytes) {
  bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
  return tarnwick::testing::Argument(bytes);
}

// File contents: a byte-order mark (or none) and text in its encoding, or
// raw bytes.
std::string FileBytes(FuzzedDataProvider& provider) {
  switch (provider.ConsumeIntegralInRange(0, 5)) {
    case 0: return provider.ConsumeRandomLengthString(512);
    case 1: return "\xEF\xBB\xBF" + Utf8(Letters(provider, 200));
    case 2:
    case 3: {
      const ByteOrder order = provider.ConsumeBool() ? ByteOrder::LittleEndian : ByteOrder::BigEndian;
      std::string bytes = tarnwick::testing::Utf16File(Letters(provider, 200), order);
      if (provider.ConsumeIntegralInRange(0, 7) == 0) bytes += 'z';  // an odd last byte
      return bytes;
    }
    default: return Utf8(Letters(provider, 200));
  }
}

struct Scenario : tarnwick::testing::InProcessRun {
  std::vector<std::pair<std::string, std::string>> files;  // name and bytes; empty bytes: the link
  unsigned starting = 0;                                   // workers whose thread starts
};

Scenario MakeScenario(FuzzedDataProvider& provider) {
  Scenario scenario;
  // The pattern: fragments, now and then raw bytes as the command line
  // would deliver them.
  Text pattern;
  const int fragments = provider.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < fragments; ++i) pattern += provider.PickValueInArray(kFragments);
  if (provider.ConsumeIntegralInRange(0, 3) == 0) {
    pattern += Argument(provider.ConsumeRandomLengthString(16));
  }
  scenario.arguments.push_back(pattern);
  const int filePatterns = provider.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < filePatterns; ++i) {
    scenario.arguments.push_back(Argument(provider.PickValueInArray(kFilePatterns)));
  }
  // Options anywhere among them; mostly the four that exist.
  const int options = provider.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < options; ++i) {
    const Text option = provider.PickValueInArray<const char16_t*>(
        {u"-i", u"-l", u"-c", u"-v", u"-i", u"-c", u"-v", u"-x", u"", u"-count"});
    const std::size_t at = provider.ConsumeIntegralInRange<std::size_t>(0, scenario.arguments.size());
    scenario.arguments.insert(scenario.arguments.begin() + static_cast<std::ptrdiff_t>(at), option);
  }

  // The files.
  for (const char* name : kFileNames) {
    unlink(name);
    if (!provider.ConsumeBool()) continue;
    if (std::string(name) == "link.txt") {
      if (symlink("nowhere", name) != 0) Fail("cannot make a link");
      scenario.files.push_back({name, ""});
      continue;
    }
    const std::string bytes = FileBytes(provider);
    scenario.files.push_back({name, bytes});
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr) Fail("cannot write a file");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }

  // Standard input, in reads of random sizes.
  scenario.inputType = provider.PickValueInArray(
      {platform::FileType::Pipe, platform::FileType::Disk, platform::FileType::Char});
  const std::string input = provider.ConsumeBool() ? provider.ConsumeRandomLengthString(512)
                                                   : Utf8(Letters(provider, 300));
  for (std::size_t at = 0; at < input.size();) {
    const std::size_t size = provider.ConsumeIntegralInRange<std::size_t>(1, 300);
    scenario.reads.push_back({input.substr(at, size)});
    at += size;
  }
  if (provider.ConsumeIntegralInRange(0, 15) == 0) {
    scenario.reads.push_back({"", provider.PickValueInArray<platform::ErrorCode>({5, 6, 1117})});
  }

  // Standard output.
  scenario.outputType = provider.PickValueInArray(
      {platform::FileType::Pipe, platform::FileType::Disk, platform::FileType::Char});
  if (provider.ConsumeBool()) {
    scenario.writerCapacity = provider.ConsumeIntegralInRange<std::size_t>(1, 300);
  }
  // Where the blocks fall depends on when output is handed over before a
  // read that may wait, which the two paths need not do alike; a failing
  // write is only tried where nothing waits.
  if (scenario.inputType == platform::FileType::Disk && provider.ConsumeIntegralInRange(0, 7) == 0) {
    scenario.failingWrite = provider.ConsumeIntegralInRange(1, 8);
  }
  // Files searched by one worker or several; where a write fails, the
  // blocks the writer writes out are compared too, and those are one
  // worker's.
  scenario.bounds.workers = scenario.failingWrite > 0 ? 1 : provider.ConsumeIntegralInRange(1U, 5U);
  // Files of a few bytes are then cut into pieces as large files are, a few
  // bytes of output wait in memory at most, a worker starts a few slots
  // ahead at most, and some workers do not start.
  scenario.bounds.pieceSize = provider.ConsumeIntegralInRange<std::uint64_t>(1, 64);
  scenario.bounds.mostWaitingBytes = provider.ConsumeIntegralInRange<std::size_t>(1, 4096);
  scenario.bounds.mostSlotsAhead = provider.ConsumeIntegralInRange<std::size_t>(1, 8);
  scenario.starting = provider.ConsumeIntegralInRange(0U, scenario.bounds.workers);
  auto started = std::make_shared<unsigned>(0);
  scenario.bounds.startThread = [started, starting = scenario.starting](
                                    tarnwick::platform::LargeStackThread& thread, std::function<void()> body) {
    return (*started)++ < starting && thread.Start(std::move(body));
  };
  return scenario;
}

// --- Running it ------------------------------------------------------------

struct Result {
  int status = -1;
  std::string output;
  std::string report;  // with the code offset masked
};

Result RunOnce(const Scenario& scenario, tarnwick::SearchMethod* method) {
  const tarnwick::testing::InProcessOutcome outcome = tarnwick::testing::RunInProcess(scenario, method);
  Result result{outcome.status, outcome.output, outcome.report};
  const std::size_t offset = result.report.find(" at ");
  if (offset != std::string::npos && offset + 12 <= result.report.size()) {
    result.report.replace(offset + 4, 8, "XXXXXXXX");
  }
  return result;
}

// Bytes as a C string literal would write them.
std::string Quoted(const std::string& bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\' || byte == '"') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
      out += "\"\"";  // so that a following hex digit is not taken into the escape
    }
  }
  return out + "\"";
}

std::string Describe(const Scenario& scenario) {
  std::string out = "arguments:";
  for (const Text& argument : scenario.arguments) out += " " + Quoted(Utf8(argument));
  out += "\nfiles:";
  for (const auto& [name, bytes] : scenario.files) {
    out += "\n  " + Quoted(name) +
           (bytes.empty() && std::string(name) == "link.txt" ? " (a dangling link)" : " = " + Quoted(bytes));
  }
  std::string input;
  for (const ScriptedStream::ReadStep& step : scenario.reads) input += step.bytes;
  out += "\nstandard input (" + std::to_string(scenario.reads.size()) + " reads): " + Quoted(input);
  out += "\nworkers " + std::to_string(scenario.bounds.workers) + " (" + std::to_string(scenario.starting) +
         " start), pieces of " + std::to_string(scenario.bounds.pieceSize) + ", " +
         std::to_string(scenario.bounds.mostWaitingBytes) + " bytes waiting, " +
         std::to_string(scenario.bounds.mostSlotsAhead) + " slots ahead";
  out += "\ninput type " + std::to_string(static_cast<int>(scenario.inputType)) + ", output type " +
         std::to_string(static_cast<int>(scenario.outputType)) + ", writer capacity " +
         std::to_string(scenario.writerCapacity) + ", failing write " + std::to_string(scenario.failingWrite);
  return out;
}

std::string Describe(const Result& result) {
  return "status " + std::to_string(result.status) + ", " + std::to_string(result.output.size()) +
         " bytes of output:\n" + result.output + "\nreport:\n" + result.report;
}

}  // namespace

// Each run takes place in a scratch directory of its own, and the fuzzer
// returns to its working directory after it. A crash in a run would leave
// the fuzzer in the scratch directory, so crash files are given the working
// directory by name unless the command line says where they go.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) Fail("no working directory");
  homeDirectory = here;
  bool placed = false;
  for (int i = 1; i < *argc; ++i) {
    const std::string_view argument = (*argv)[i];
    placed = placed || argument.rfind("-artifact_prefix=", 0) == 0 ||
             argument.rfind("-exact_artifact_path=", 0) == 0;
  }
  if (!placed) {
    static std::string flag = "-artifact_prefix=" + homeDirectory + "/";
    static std::vector<char*> arguments(*argv, *argv + *argc);
    arguments.insert(arguments.begin() + 1, flag.data());
    arguments.push_back(nullptr);
    *argc += 1;
    *argv = arguments.data();
  }

  char directory[] = "/tmp/tarnwick-whole-run-XXXXXX";
  if (mkdtemp(directory) == nullptr) Fail("no scratch directory");
  scratchDirectory = directory;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDirectory, ignored);
  });
  mkdir((scratchDirectory + "/sub").c_str(), 0755);
  mkdir((scratchDirectory + "/d.txt").c_str(), 0755);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  if (chdir(scratchDirectory.c_str()) != 0) Fail("cannot enter the scratch directory");
  const Scenario scenario = MakeScenario(provider);
  Result program;
  Result reference;
  // On a large stack as the program's own, if a smaller one: inputs this
  // short cannot search deep.
  tarnwick::platform::RunOnLargeStack(
      [&] {
        tarnwick::reference::ReferenceSearch referenceSearch;
        program = RunOnce(scenario, nullptr);
        reference = RunOnce(scenario, &referenceSearch);
      },
      std::size_t{256} << 20);
  if (chdir(homeDirectory.c_str()) != 0) Fail("cannot return to the working directory");
  if (program.status != 0 && program.status != 1) Fail("exit status " + std::to_string(program.status));
  if ((program.status == 1) != !program.report.empty())
    Fail("status and report disagree:\n" + Describe(program));
  if (program.status != reference.status || program.output != reference.output ||
      program.report != reference.report) {
    Fail("the program and the reference differ.\n" + Describe(scenario) + "\nprogram: " + Describe(program) +
         "\nreference: " + Describe(reference));
  }
  return 0;
}
