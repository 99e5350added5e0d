// The line filter's ways through a block of lines: as bytes in a code page
// that allows the byte shortcuts, as bytes in one that does not (each line
// decoded first), as UTF-16 text, and line by line. All must report the same.
#include "search/line_filter.h"

#include <gtest/gtest.h>

#include "common/byte_shortcuts.h"
#include "common/line_ends.h"
#include "search/reporter.h"
#include "support/in_process_run.h"
#include "support/scripted_stream.h"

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

enum class Way { Utf8Block, DoubleByteBlock, TextBlock, Utf8Lines, TextLines, DoubleByteTextLines };

std::string Filtered(Way way, const std::vector<std::string>& options, const std::string& pattern,
                     const std::string& block) {
  RunRequest request;
  for (const std::string& option : options) {
    if (option == "-i") request.CaseInsensitive = true;
    if (option == "-v") request.Inverse = true;
    if (option == "-c") request.CountOnly = true;
    if (option == "-l") request.ListFileNames = true;
  }
  request.Pattern = Argument(pattern);
  testing::ScriptedStream out;
  {
    StdoutWriter writer(out);
    Reporter reporter(request, writer);
    LineFilter filter(request, reporter);
    const Text text = platform::MultiByteToWideChar(
        way == Way::DoubleByteTextLines ? kDoubleBytePage : platform::kUtf8CodePage, block);
    switch (way) {
      case Way::Utf8Block: filter.CheckLines(EncodedText{block, platform::kUtf8CodePage}, u"f"); break;
      case Way::DoubleByteBlock: filter.CheckLines(EncodedText{block, kDoubleBytePage}, u"f"); break;
      case Way::TextBlock: filter.CheckLines(TextView(text), u"f"); break;
      case Way::Utf8Lines:
        ForEachLine(std::string_view(block), [&](std::string_view line) {
          return filter.CheckLine(EncodedText{line, platform::kUtf8CodePage}, u"f") == SourceStep::Continue;
        });
        break;
      case Way::TextLines:
      case Way::DoubleByteTextLines:
        ForEachLine(TextView(text), [&](TextView line) {
          return filter.CheckLine(line, u"f") == SourceStep::Continue;
        });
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

}  // namespace
}  // namespace tarnwick
