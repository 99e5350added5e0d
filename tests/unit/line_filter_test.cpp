// The line filter's ways through a block of lines: as bytes in a code page
// that allows the byte shortcuts, as bytes in one that does not (each line
// decoded first), as UTF-16 text, and line by line. All must report the same.
#include "search/line_filter.h"

#include <type_traits>

#include <gtest/gtest.h>

#include "common/byte_shortcuts.h"
#include "common/line_ends.h"
#include "platform/utf8.h"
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

RunRequest RequestFor(const std::vector<std::string>& options, const std::string& pattern) {
  RunRequest request;
  for (const std::string& option : options) {
    if (option == "-i") request.CaseInsensitive = true;
    if (option == "-v") request.Inverse = true;
    if (option == "-c") request.CountOnly = true;
    if (option == "-l") request.ListFileNames = true;
  }
  request.Pattern = Argument(pattern);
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

// A long line handed over in parts, cut at `cuts`, as a file source does:
// held whole where the filter asks for it, written again part by part where
// it qualifies. `canReadAgain` as for a regular file; a line that cannot be
// read again is never asked for again. Bytes are UTF-8.
template <typename Char>
std::string FilteredInParts(const std::vector<std::string>& options, const std::string& pattern,
                            const std::basic_string<Char>& line, const std::vector<std::size_t>& cuts,
                            bool canReadAgain) {
  using View = std::basic_string_view<Char>;
  const RunRequest request = RequestFor(options, pattern);
  testing::ScriptedStream out;
  {
    StdoutWriter writer(out);
    Reporter reporter(request, writer);
    LineFilter filter(request, reporter);
    std::vector<View> parts;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
      parts.push_back(View(line).substr(from, cut - from));
      from = cut;
    }
    parts.push_back(View(line).substr(from));
    constexpr bool kText = std::is_same_v<Char, char16_t>;
    auto whole = [&] {
      if constexpr (kText) {
        filter.CheckLine(TextView(line), u"f");
      } else {
        filter.CheckLine(EncodedText{line, platform::kUtf8CodePage}, u"f");
      }
    };
    const bool inParts = kText ? filter.BeginLongTextLine(canReadAgain, u"f")
                               : filter.BeginLongLine(platform::kUtf8CodePage, canReadAgain, u"f");
    if (!inParts) {
      whole();
    } else {
      bool heldWhole = false;
      for (const View part : parts) {
        if (filter.CheckLongLinePart(part) == LongLineStep::HoldWhole) {
          EXPECT_TRUE(canReadAgain);
          heldWhole = true;
          break;
        }
      }
      if (heldWhole) {
        whole();
      } else {
        switch (filter.EndLongLine()) {
          case LongLineEnd::Continue:
          case LongLineEnd::Stop: break;
          case LongLineEnd::HoldWhole:
            EXPECT_TRUE(canReadAgain);
            whole();
            break;
          case LongLineEnd::WriteAgain:
            EXPECT_TRUE(canReadAgain);
            for (const View part : parts) filter.WriteLongLinePart(part);
            filter.EndWrittenLine();
            break;
        }
      }
    }
    reporter.Finish();
    writer.FlushAtProcessEnd();
  }
  return out.written;
}

const std::vector<std::vector<std::string>> kLongLineOptions = {{},     {"-v"}, {"-c"}, {"-v", "-c"},
                                                                {"-l"}, {"-i", "-v"}};
const char* const kLongLinePatterns[] = {"zqx", "z.x", "\\d{4}", "\xE2\x82\xAC", ".\\b"};

// Cut anywhere, in two parts or three, a line is decided and written exactly
// as when it is handed over whole: required text that straddles a cut is
// found, and characters and ill-formed sequences cut in two come out whole.
TEST(LineFilterTest, ALineInPartsReportsAsTheWholeLine) {
  const std::vector<std::string> lines = {
      "caf\xC3\xA9 \xE2\x82\xAC zqx \xF0\x9F\x98\x80 end",
      "no text \xE2\x82\xAC\xF0\x9F\x98\x80 here \xC3",
      "bad \xE2\x82 \xFF\xC3\xF0\x9F\x98 \xED\xA0\x80 ZQX 1234",
      "\xF0\x9F\x98\x80\xE2\x82\xAC\xC3\xA9\xE2\x82",
  };
  for (const std::vector<std::string>& options : kLongLineOptions) {
    for (const char* pattern : kLongLinePatterns) {
      for (const std::string& line : lines) {
        const std::string expected = Filtered(Way::Utf8Lines, options, pattern, line);
        for (std::size_t first = 0; first <= line.size(); ++first) {
          for (std::size_t second = first; second <= line.size(); second += 3) {
            for (const bool canReadAgain : {true, false}) {
              EXPECT_EQ(FilteredInParts(options, pattern, line, {first, second}, canReadAgain), expected)
                  << "pattern " << pattern << " line " << line << " cuts " << first << "," << second;
            }
          }
        }
      }
    }
  }
}

// The same for UTF-16 text, as a UTF-16 file gives it: a surrogate pair cut
// in two comes out as one character, an unpaired surrogate (which the engine
// refuses: no match) as it would alone, whichever part it falls in.
TEST(LineFilterTest, TextInPartsReportsAsTheWholeText) {
  const std::vector<Text> lines = {
      u"caf\u00E9 \u20AC zqx \U0001F600 end",
      u"no text \U0001F600\U0001F600 here \U0001F600",
      Text(u"lone \xD83D zqx \xDE00 1234 ") + Text(1, char16_t(0xDC80)) + u"\U0001F600",
      Text(u"ZQX \U0001F600 ends cut ") + Text(1, char16_t(0xD83D)),
  };
  for (const std::vector<std::string>& options : kLongLineOptions) {
    for (const char* pattern : kLongLinePatterns) {
      for (const Text& line : lines) {
        std::string bytes;
        platform::utf8::Encode(line, bytes);
        testing::ScriptedStream out;
        {
          const RunRequest request = RequestFor(options, pattern);
          StdoutWriter writer(out);
          Reporter reporter(request, writer);
          LineFilter filter(request, reporter);
          filter.CheckLine(TextView(line), u"f");
          reporter.Finish();
          writer.FlushAtProcessEnd();
        }
        const std::string& expected = out.written;
        for (std::size_t first = 0; first <= line.size(); ++first) {
          for (std::size_t second = first; second <= line.size(); second += 2) {
            for (const bool canReadAgain : {true, false}) {
              EXPECT_EQ(FilteredInParts(options, pattern, line, {first, second}, canReadAgain), expected)
                  << "pattern " << pattern << " line " << bytes << " cuts " << first << "," << second;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
