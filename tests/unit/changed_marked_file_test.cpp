// A file with the UTF-8 mark whose bytes change between two reads of the
// same place, as when another process writes to it once the kernel has
// broken the search's lease: after the check that let its output go, the
// search reads again what it searches, and what it writes must be what it
// checked. Every way the search reads a place a second time: the rest of the
// file checked first where its output can no longer be withheld, or at a
// line longer than a block; a long line written by reading it again; a piece
// of a large file, checked ahead by its owner. The run ends with the
// encoding error where the search meets the changed bytes, with the file's
// own lines before it, and no replacement character is ever written.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/byte_source.h"
#include "driver/run.h"
#include "platform/utf8.h"
#include "search/searcher.h"
#include "support/in_process_run.h"

namespace tarnwick {
namespace {

using testing::Argument;

// Bytes that overwrite the text at `at` from the `fromRead`-th read that
// reaches `at` on (1: from the first).
struct Change {
  std::size_t at = 0;
  std::string bytes = "\xFF\xFE";
  int fromRead = 2;
};

// The text of a file with the UTF-8 mark, after its mark, whose bytes change
// as `change` says; `readsOfChange` counts the reads that reach the change.
class ChangingSource final : public ByteSource {
 public:
  ChangingSource(TextView name, SourceEncoding encoding, const std::string& text, const Change& change,
                 int& readsOfChange)
      : text_(text), change_(change), readsOfChange_(readsOfChange) {
    traits_.name = name;
    traits_.encoding = encoding;
    traits_.codePage = platform::kUtf8CodePage;
    traits_.canReadAgain = true;
  }

  const SourceTraits& Traits() const override { return traits_; }

  std::size_t Read(char* into, std::size_t room) override {
    const std::size_t count = std::min(room, text_.size() - at_);
    std::memcpy(into, text_.data() + at_, count);
    if (at_ <= change_.at && change_.at < at_ + count) ++readsOfChange_;
    if (readsOfChange_ >= change_.fromRead) {
      for (std::size_t k = 0; k < change_.bytes.size(); ++k) {
        const std::size_t place = change_.at + k;
        if (place >= at_ && place < at_ + count) into[place - at_] = change_.bytes[k];
      }
    }
    at_ += count;
    return count;
  }

  void ReadFrom(std::uint64_t offset) override { at_ = static_cast<std::size_t>(offset); }

 private:
  const std::string& text_;
  const Change change_;
  SourceTraits traits_;
  std::size_t at_ = 0;
  int& readsOfChange_;
};

// Searches every file pattern as the one changing source, with the
// program's searcher; a source checked ahead is read through and checked
// first, as the owner of a large file's pieces checks each.
class ChangingFileSearch final : public SearchMethod {
 public:
  ChangingFileSearch(SourceEncoding encoding, const std::string& text, std::optional<Change> change)
      : encoding_(encoding), text_(text), change_(change) {}

  void Begin(const RunRequest& request, Reporter& reporter, StdoutWriter&) override {
    searcher_.emplace(request, reporter, kBlockSize);
  }
  void SearchFiles(const std::vector<Text>& filePatterns) override {
    for (const Text& name : filePatterns) SearchFile(name);
  }
  void SearchFile(TextView fileName) override {
    // Without a change, the bytes change after the last read.
    ChangingSource source(fileName, encoding_, text_, change_.value_or(Change{.fromRead = 1 << 30}),
                          readsOfChange_);
    if (encoding_ == SourceEncoding::StrictUtf8CheckedAhead) CheckAhead(source);
    searcher_->Search(source);
  }
  void SearchStdin(const RunStreams&) override { ADD_FAILURE() << "standard input is not searched here"; }

  int ReadsOfChange() const { return readsOfChange_; }

  static constexpr std::size_t kBlockSize = 4 << 10;

 private:
  static void CheckAhead(ByteSource& source) {
    std::string whole(1 << 20, '\0');
    std::string read;
    while (const std::size_t count = source.Read(whole.data(), whole.size())) read.append(whole, 0, count);
    ASSERT_EQ(platform::utf8::WellFormedPrefix(read), read.size());
    source.ReadFrom(0);
  }

  const SourceEncoding encoding_;
  const std::string& text_;
  const std::optional<Change> change_;
  std::optional<Searcher> searcher_;
  int readsOfChange_ = 0;
};

// Short lines with a character of two bytes in each, and lines of ten
// blocks at the line numbers `longLines`.
std::string Lines(std::size_t count, const std::vector<std::size_t>& longLines) {
  std::string text;
  for (std::size_t line = 0; line < count; ++line) {
    if (std::find(longLines.begin(), longLines.end(), line) != longLines.end()) {
      for (std::size_t k = 0; k < 10 * ChangingFileSearch::kBlockSize / 20; ++k)
        text += "a long caf\xC3\xA9 line ";
      text += "\n";
      continue;
    }
    text += "line " + std::to_string(line) + " of caf\xC3\xA9s\n";
  }
  return text;
}

// The place in `text` halfway through line `line`.
std::size_t MiddleOfLine(const std::string& text, std::size_t line) {
  std::size_t start = 0;
  for (std::size_t k = 0; k < line; ++k) start = text.find('\n', start) + 1;
  return start + (text.find('\n', start) - start) / 2;
}

TEST(ChangedMarkedFileTest, WhatIsWrittenIsWhatWasChecked) {
  struct Case {
    const char* what;
    SourceEncoding encoding;
    std::string text;
    std::size_t changedLine;
    int fromRead;  // the read of the changed place that sees the change
  };
  // More output than is withheld for a file: its rest is checked first.
  const std::size_t manyLines = 70'000;
  const Case cases[] = {
      {"the rest checked first: more output than is withheld", SourceEncoding::StrictUtf8,
       Lines(manyLines, {}), manyLines - 100, 2},
      {"the rest checked first: a line longer than a block", SourceEncoding::StrictUtf8, Lines(2000, {10}),
       1500, 2},
      {"a long line written by reading it again, after the rest was checked first",
       SourceEncoding::StrictUtf8, Lines(2000, {10, 1500}), 1500, 3},
      {"a piece checked ahead", SourceEncoding::StrictUtf8CheckedAhead, Lines(2000, {}), 1500, 2},
      {"a long line of a piece checked ahead, written by reading it again",
       SourceEncoding::StrictUtf8CheckedAhead, Lines(2000, {1500}), 1500, 3},
  };
  const std::vector<Text> arguments = {Argument("-v"), Argument("zzz"), Argument("marked.txt")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChangingFileSearch unchanged(c.encoding, c.text, std::nullopt);
    const testing::InProcessOutcome expected = testing::RunInProcess({.arguments = arguments}, &unchanged);
    ASSERT_EQ(expected.status, 0) << expected.report;
    const Change change{.at = MiddleOfLine(c.text, c.changedLine), .fromRead = c.fromRead};
    ChangingFileSearch changing(c.encoding, c.text, change);
    const testing::InProcessOutcome outcome = testing::RunInProcess({.arguments = arguments}, &changing);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.report.find("EEncodingError"), std::string::npos) << outcome.report;
    EXPECT_NE(
        outcome.report.find("No mapping for the Unicode character exists in the target multi-byte code page"),
        std::string::npos)
        << outcome.report;
    EXPECT_EQ(outcome.output.find("\xEF\xBF\xBD"), std::string::npos);
    // The file's own lines up to where the change was met, which the search
    // did not read again after it.
    EXPECT_TRUE(expected.output.starts_with(outcome.output));
    EXPECT_EQ(changing.ReadsOfChange(), c.fromRead);
  }
}

}  // namespace
}  // namespace tarnwick
