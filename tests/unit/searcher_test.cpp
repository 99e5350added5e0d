// The searcher's ways through lines: a block of lines as bytes in a code page
// that allows the byte shortcuts, as bytes in one that does not (each line
// decoded first), as UTF-16 text, and line by line; and the real searcher
// with small blocks, so that lines longer than a block are searched in
// parts, held whole or read again, against the reference. All must report
// the same.
#include "search/line_filter.h"

#include <gtest/gtest.h>

#include "common/byte_shortcuts.h"
#include "common/line_ends.h"
#include "driver/command_line.h"
#include "driver/streaming_search.h"
#include "platform/utf8.h"
#include "reference/reference_search.h"
#include "search/reporter.h"
#include "support/in_process_run.h"
#include "support/scripted_stream.h"
#include "support/temp_tree.h"
#include "support/utf16_file.h"

namespace tarnwick {
namespace {

using testing::Argument;

// A double-byte code page: no byte shortcut may be taken in it, so its lines
// must come out exactly as the same lines decoded in it first do. (Where every
// page decodes as UTF-8, that is exactly as UTF-8 lines do.)
constexpr platform::CodePage kDoubleBytePage = 932;

TEST(ByteShortcutsTest, AskTheLinesCodePage) {
  EXPECT_TRUE(AsciiBytesAreCharacters(platform::kUtf8CodePage));
  EXPECT_FALSE(AsciiBytesAreCharacters(kDoubleBytePage));
  const std::string_view wellFormed = "caf\xC3\xA9";
  EXPECT_TRUE(WritesAsItsOwnBytes({wellFormed, platform::kUtf8CodePage}, platform::kUtf8CodePage));
  EXPECT_FALSE(WritesAsItsOwnBytes({"caf\xC3", platform::kUtf8CodePage}, platform::kUtf8CodePage));
  EXPECT_FALSE(WritesAsItsOwnBytes({wellFormed, kDoubleBytePage}, platform::kUtf8CodePage));
  EXPECT_FALSE(WritesAsItsOwnBytes({wellFormed, platform::kUtf8CodePage}, kDoubleBytePage));
}

std::vector<Text> Arguments(const std::vector<std::string>& options, const std::string& pattern) {
  std::vector<Text> arguments;
  for (const std::string& option : options) arguments.push_back(Argument(option));
  arguments.push_back(Argument(pattern));
  return arguments;
}

// The request that a command line of these options and this pattern makes,
// read as the program reads it. The options are known ones, so no usage
// text is written.
RunRequest RequestFor(const std::vector<std::string>& options, const std::string& pattern) {
  testing::ScriptedStream unused;
  StdoutWriter writer(unused);
  RunRequest request;
  ClassifyArguments(NonEmptyArguments(Arguments(options, pattern)), request, writer);
  return request;
}

enum class Way { Utf8Block, DoubleByteBlock, TextBlock, Utf8Lines, TextLines, DoubleByteTextLines };

std::string Filtered(Way way, const std::vector<std::string>& options, const std::string& pattern,
                     const std::string& block) {
  const RunRequest request = RequestFor(options, pattern);
  testing::ScriptedStream out;
  {
    StdoutWriter writer(out);
    Reporter reporter(request, writer);
    LineMatcher matcher(request.Pattern, request.CaseInsensitive);
    LineFilter filter(matcher, reporter, request.Inverse);
    reporter.BeginSource(u"f");
    // A line alone, as a block of one line: with its line end, so that an
    // empty line is a line.
    auto oneLine = [&](auto line, const auto& unitText) {
      std::basic_string<typename decltype(line)::value_type> alone(line);
      alone.push_back('\n');
      return filter.CheckLines(decltype(line)(alone), unitText) == ReportStep::Continue;
    };
    const UnitText<char> utf8(platform::kUtf8CodePage);
    const UnitText<char16_t> utf16;
    const Text text = platform::MultiByteToWideChar(
        way == Way::DoubleByteTextLines ? kDoubleBytePage : platform::kUtf8CodePage, block);
    switch (way) {
      case Way::Utf8Block: filter.CheckLines(std::string_view(block), utf8); break;
      case Way::DoubleByteBlock:
        filter.CheckLines(std::string_view(block), UnitText<char>(kDoubleBytePage));
        break;
      case Way::TextBlock: filter.CheckLines(TextView(text), utf16); break;
      case Way::Utf8Lines:
        ForEachLine(std::string_view(block), [&](std::string_view line) { return oneLine(line, utf8); });
        break;
      case Way::TextLines:
      case Way::DoubleByteTextLines:
        ForEachLine(TextView(text), [&](TextView line) { return oneLine(line, utf16); });
        break;
    }
    reporter.Finish();
    writer.FlushAtProcessEnd();
  }
  return out.written;
}

TEST(LineFilterTest, EveryWayThroughABlockReportsTheSame) {
  const std::string block =
      "alpha TODO\r\nbeta 2026\n\ncaf\xC3\xA9 todo\rgamma \xFF bytes\n1234 TODO 99\r\n\xC3 last";
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-v"}, {"-i"}, {"-c"}, {"-l"}, {"-i", "-v", "-c"}}) {
    for (const char* pattern : {"TODO", "todo", "\\d{4}", "caf.", "^$", "zzz", "a|b"}) {
      const std::string expected = Filtered(Way::TextLines, options, pattern, block);
      for (const Way way : {Way::Utf8Block, Way::TextBlock, Way::Utf8Lines}) {
        EXPECT_EQ(Filtered(way, options, pattern, block), expected)
            << "way " << static_cast<int>(way) << " pattern " << pattern;
      }
      EXPECT_EQ(Filtered(Way::DoubleByteBlock, options, pattern, block),
                Filtered(Way::DoubleByteTextLines, options, pattern, block))
          << "pattern " << pattern;
    }
  }
}

struct Outcome {
  int status;
  std::string output;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  return out << "status " << outcome.status << ", output " << ::testing::PrintToString(outcome.output);
}

Outcome RunBy(SearchMethod& method, const testing::InProcessRun& run) {
  const testing::InProcessOutcome outcome = testing::RunInProcess(run, &method);
  return {outcome.status, outcome.output};
}

const std::vector<std::vector<std::string>> kLongLineOptions = {{},           {"-v"}, {"-c"},
                                                                {"-v", "-c"}, {"-l"}, {"-i", "-v"}};
const char* const kLongLinePatterns[] = {"zqx", "z.x", "\\d{4}", "\xE2\x82\xAC", ".\\b"};

// Lines longer than the block, with short lines around them, in every form a
// file or standard input takes: cut at every place by blocks of many sizes, a
// line is decided and written exactly as when it is searched whole. Required
// text that straddles a cut is found, characters and ill-formed sequences cut
// in two come out whole, a line that qualifies is read again to be written,
// and the output of a file with the UTF-8 mark is withheld until its check
// reaches the end (a malformed one writes nothing).
TEST(SearcherTest, LinesLongerThanABlockReportAsTheWholeLine) {
  const std::vector<std::string> lines = {
      "caf\xC3\xA9 \xE2\x82\xAC zqx \xF0\x9F\x98\x80 end",
      "no text \xE2\x82\xAC\xF0\x9F\x98\x80 here \xC3",
      "bad \xE2\x82 \xFF\xC3\xF0\x9F\x98 \xED\xA0\x80 ZQX 1234",
      "\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9\xE2\x82",
  };
  std::string utf8;
  for (const std::string& line : lines) utf8 += "short\r\n" + line + "\r";
  utf8 += "\nzqx 2026\n";
  Text text = platform::MultiByteToWideChar(platform::kUtf8CodePage, utf8);
  text += Text(u"lone \xD83D zqx \xDE00 1234 ") + Text(1, char16_t(0xDC80)) + u"\U0001F600\n";
  text += Text(u"ZQX \U0001F600 ends cut ") + Text(1, char16_t(0xD83D));
  const std::string little = testing::Utf16File(text, testing::ByteOrder::LittleEndian);
  const std::string big = testing::Utf16File(text, testing::ByteOrder::BigEndian);
  const std::string wellFormed =
      "\xEF\xBB\xBF"
      "caf\xC3\xA9 zqx 1234 \xE2\x82\xAC\r\n" +
      std::string(40, 'z') + "x\n";
  testing::TempDirectory tree;
  const std::vector<std::pair<std::string, std::string>> files = {{"plain", utf8},
                                                                  {"little", little},
                                                                  {"big", big},
                                                                  {"marked", wellFormed},
                                                                  {"malformed", "\xEF\xBB\xBF" + utf8}};
  for (const auto& [name, bytes] : files) tree.Write(name, bytes);

  for (const std::vector<std::string>& options : kLongLineOptions) {
    for (const char* pattern : kLongLinePatterns) {
      std::vector<testing::InProcessRun> runs;
      for (const auto& [name, bytes] : files) {
        std::vector<Text> arguments = Arguments(options, pattern);
        arguments.push_back(Argument(tree.PathOf(name)));
        runs.push_back({.arguments = arguments});
      }
      runs.push_back({.arguments = Arguments(options, pattern), .reads = testing::ReadsOf(utf8, 5)});
      for (const testing::InProcessRun& run : runs) {
        reference::ReferenceSearch reference;
        const Outcome expected = RunBy(reference, run);
        for (std::size_t blockSize = 4; blockSize <= 40; blockSize += 2) {
          StreamingSearch search(blockSize);
          EXPECT_EQ(RunBy(search, run), expected)
              << "pattern " << pattern << ", blocks of " << blockSize << ", "
              << (run.reads.empty() ? "file " + ::testing::PrintToString(run.arguments.back())
                                    : "standard input");
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
