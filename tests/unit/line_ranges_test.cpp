// Long lines looked through in ranges on several threads against the same
// searcher reading them part by part: random texts of long lines in every
// encoding a file takes, with the required text and the line ends on every
// edge of a block, a range and a read, under every output mode, some
// threads failing to start and some reads failing, give the same output and
// the same error at the same place.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "driver/command_line.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "search/reporter.h"
#include "search/searcher.h"
#include "support/in_process_run.h"
#include "support/random_input.h"
#include "support/scripted_stream.h"
#include "support/shown_text.h"
#include "support/utf16_file.h"

namespace tarnwick {
namespace {

constexpr std::uint64_t kNeverFails = ~std::uint64_t{0};

// A text in memory as a file's: read on, read again, and read at offsets;
// from byte `failsAt` on its reads fail, as at a bad block of a disk: a read
// that starts before it gives the bytes up to it, one that starts there
// fails.
class MemoryFile final : public ByteSource, public TextAtOffsets {
 public:
  MemoryFile(std::string text, SourceEncoding encoding, std::uint64_t failsAt)
      : text_(std::move(text)), failsAt_(failsAt) {
    traits_.name = u"f";
    traits_.encoding = encoding;
    traits_.canReadAgain = true;
  }

  const SourceTraits& Traits() const override { return traits_; }
  std::size_t Read(char* into, std::size_t room) override {
    const std::size_t count = ReadAt(at_, into, room);
    at_ += count;
    return count;
  }
  void ReadFrom(std::uint64_t offset) override { at_ = offset; }
  const TextAtOffsets* AtOffsets() const override { return this; }

  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t room) const override {
    if (offset >= failsAt_) RaiseInOutError(platform::error_code::kIoDevice);
    if (offset >= text_.size()) return 0;
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>({room, text_.size() - offset, failsAt_ - offset}));
    std::memcpy(into, text_.data() + offset, count);
    return count;
  }
  std::uint64_t SizeAtOpen() const override { return text_.size(); }

 private:
  const std::string text_;
  const std::uint64_t failsAt_;
  SourceTraits traits_;
  std::uint64_t at_ = 0;
};

struct Outcome {
  std::string output;
  Text error;  // the message of the error that ended the search, if any
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << ::testing::PrintToString(outcome.output) << ", error " << testing::Shown(outcome.error);
}

RunRequest RequestFor(const std::vector<std::string>& options, const std::string& pattern) {
  std::vector<Text> arguments;
  for (const std::string& option : options) arguments.push_back(testing::Argument(option));
  arguments.push_back(testing::Argument(pattern));
  testing::ScriptedStream unused;
  StdoutWriter writer(unused);
  RunRequest request;
  ClassifyArguments(NonEmptyArguments(arguments), request, writer);
  return request;
}

Outcome Searched(const RunRequest& request, const std::string& text, SourceEncoding encoding,
                 std::uint64_t failsAt, std::size_t blockSize, const LineRangeBounds& ranges) {
  testing::ScriptedStream out;
  Outcome outcome;
  {
    StdoutWriter writer(out);
    Reporter reporter(request, writer);
    Searcher searcher(request, reporter, blockSize, ranges);
    MemoryFile file(text, encoding, failsAt);
    try {
      searcher.Search(file);
      reporter.Finish();
    } catch (const Error& raised) {
      outcome.error = raised.Message();
    }
    writer.FlushAtProcessEnd();
  }
  outcome.output = out.written;
  return outcome;
}

// Starts threads until `starting` have started; then it fails as a system
// without room for more does.
ThreadStart StartingOnly(unsigned starting) {
  auto started = std::make_shared<unsigned>(0);
  return [started, starting](std::function<void()> body) {
    if ((*started)++ >= starting)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
}

// A random text of a few lines, some of them long, with the required text
// (in either case) and line ends of every kind at random places.
std::string RandomLines(std::mt19937& random) {
  std::string text;
  const int lines = 1 + static_cast<int>(random() % 4);
  for (int line = 0; line < lines; ++line) {
    const std::size_t length = random() % 3 == 0 ? random() % 8 : 20 + random() % 160;
    for (const std::size_t lineStart = text.size(); text.size() - lineStart < length;) {
      switch (random() % 16) {
        case 0: text += random() % 2 == 0 ? "zqx" : "ZQX"; break;
        case 1: text += "2026"; break;
        case 2: text += "\xE2\x82\xAC"; break;
        default: text += static_cast<char>('a' + random() % 26); break;
      }
    }
    const char* const ends[] = {"\n", "\r", "\r\n"};
    if (line + 1 < lines || random() % 2 == 0) text += ends[random() % 3];
  }
  return text;
}

struct Encoded {
  std::string bytes;
  SourceEncoding encoding;
};

// The text as each kind of file gives it, after its mark.
std::vector<Encoded> Encodings(const std::string& utf8, std::mt19937& random) {
  const Text text = platform::MultiByteToWideChar(platform::kUtf8CodePage, utf8);
  std::string little = testing::Utf16File(text, testing::ByteOrder::LittleEndian).substr(2);
  std::string big = testing::Utf16File(text, testing::ByteOrder::BigEndian).substr(2);
  if (random() % 4 == 0) little += "x";
  if (random() % 4 == 0) big += "x";
  return {{utf8, SourceEncoding::CodePage},
          {utf8, SourceEncoding::StrictUtf8},
          {little, SourceEncoding::Utf16LittleEndian},
          {big, SourceEncoding::Utf16BigEndian}};
}

const std::vector<std::vector<std::string>> kOptions = {{},     {"-v"},       {"-c"}, {"-c", "-v"},
                                                        {"-l"}, {"-l", "-v"}, {"-i"}, {"-i", "-c", "-v"}};
const char* const kPatterns[] = {"zqx", "zq+x", "\\d{4}", "q", "[a-z]+x", ".\\b"};

TEST(LineRangesTest, LongLinesInRangesReportAsReadPartByPart) {
  std::mt19937 random(20270102);
  const int texts = 60;
  for (int n = 0; n < texts; ++n) {
    const std::string utf8 = RandomLines(random);
    for (const Encoded& encoded : Encodings(utf8, random)) {
      for (const std::vector<std::string>& options : kOptions) {
        for (const char* pattern : kPatterns) {
          const RunRequest request = RequestFor(options, pattern);
          const std::size_t blockSize = 2 * (4 + random() % 12);
          const std::uint64_t failsAt = random() % 3 == 0 ? random() % (encoded.bytes.size() + 1) : kNeverFails;
          const unsigned threads = 2 + random() % 4;
          const unsigned starting = random() % 4 == 0 ? random() % threads : threads;
          LineRangeBounds ranges{.threads = threads,
                                 .startThread = StartingOnly(starting),
                                 .rangeSize = 1 + random() % 40,
                                 .readSize = 1 + random() % 12,
                                 .partsFirst = random() % 3 == 0 ? 0 : random() % 48};
          const Outcome partByPart = Searched(request, encoded.bytes, encoded.encoding, failsAt, blockSize, {});
          EXPECT_EQ(Searched(request, encoded.bytes, encoded.encoding, failsAt, blockSize, ranges), partByPart)
              << "text " << n << " " << ::testing::PrintToString(encoded.bytes) << ", encoding "
              << static_cast<int>(encoded.encoding) << ", pattern " << pattern << ", " << options.size()
              << " options, blocks of " << blockSize << ", fails at " << failsAt << ", " << threads
              << " threads (" << starting << " start), ranges of " << ranges.rangeSize << " read "
              << ranges.readSize << " at a time after " << ranges.partsFirst;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
