// The program's line checker: decides whether each line qualifies (the
// pattern has a non-empty match in it, or has none under -v) and reports the
// lines that do.
//
// The pattern is compiled once and only the first match of a line is looked
// for. Blocks of lines are gone through by the matcher's candidates, so that
// lines that cannot match are passed over without decoding them or running
// the regex engine; lines given as bytes are handled as bytes where their
// code page allows it (common/byte_shortcuts.h) and decoded first where not.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/line_checker.h"
#include "common/run_request.h"
#include "search/line_matcher.h"
#include "search/reporter.h"

namespace tarnwick {

class LineFilter final : public LineChecker {
 public:
  // The pattern is the request's; it is compiled at the first line.
  LineFilter(const RunRequest& request, Reporter& reporter);

  SourceStep CheckLine(TextView line, TextView sourceName) override;
  SourceStep CheckLine(EncodedText line, TextView sourceName) override;
  SourceStep CheckLines(TextView lines, TextView sourceName) override;
  SourceStep CheckLines(EncodedText lines, TextView sourceName) override;

  // A long line is decided from its parts when the pattern requires text:
  // a line without that text has no match, and a literal pattern found in it
  // is the match. A line that can be read again is needed whole only for the
  // engine, or to write it after its end showed that it qualifies; one that
  // cannot is held here, as far as its outcome may need its text, until it
  // is longer than the engine takes (then it has no match whatever follows).
  // (Implemented in line_filter_long_lines.cpp.)
  bool BeginLongLine(platform::CodePage codePage, bool canReadAgain, TextView sourceName) override;
  bool BeginLongTextLine(bool canReadAgain, TextView sourceName) override;
  LongLineStep CheckLongLinePart(std::string_view part) override;
  LongLineStep CheckLongLinePart(TextView part) override;
  LongLineEnd EndLongLine() override;
  void WriteLongLinePart(std::string_view part) override;
  void WriteLongLinePart(TextView part) override;
  SourceStep EndWrittenLine() override;

  void HoldOutput() override { reporter_.HoldOutput(); }
  bool CanHoldMore(std::size_t units) override;
  void ReleaseHeldOutput() override { reporter_.ReleaseHeldOutput(); }

 private:
  // Lines as text carry no code page; lines as bytes carry theirs alongside.
  template <typename Char>
  using View = std::basic_string_view<Char>;

  // The engine's answer for one line.
  bool TestLine(std::string_view line, platform::CodePage codePage);
  bool TestLine(TextView line, platform::CodePage codePage);
  // Whether a line that the matcher pointed at as a candidate matches.
  template <typename Char>
  bool CandidateMatches(View<Char> line, platform::CodePage codePage);

  SourceStep Report(std::string_view line, platform::CodePage codePage, TextView sourceName);
  SourceStep Report(TextView line, platform::CodePage codePage, TextView sourceName);

  template <typename Char>
  SourceStep CheckOne(View<Char> line, platform::CodePage codePage, TextView sourceName);
  template <typename Char>
  SourceStep CheckBlock(View<Char> lines, platform::CodePage codePage, TextView sourceName);
  template <typename Char>
  SourceStep CheckBlockByCandidates(View<Char> lines, platform::CodePage codePage, TextView sourceName);
  template <typename Char>
  SourceStep CheckBlockInverseByCandidates(View<Char> lines, platform::CodePage codePage,
                                           TextView sourceName);
  // Reports `count` qualifying lines, `lines` holding exactly them.
  template <typename Char>
  SourceStep ReportEvery(View<Char> lines, std::size_t count, platform::CodePage codePage,
                         TextView sourceName);

  // The long line being handed over in parts.
  enum class PartForm { Bytes, Utf16 };
  enum class LongLineStage {
    Open,     // not decided yet
    NoMatch,  // longer than the engine takes: no match, whatever follows
    Writing,  // that, and it qualifies: its parts are written as they come
    Settled,  // no line of its source can change the output any more
  };
  struct LongLine {
    PartForm form = PartForm::Bytes;
    platform::CodePage codePage = platform::kUtf8CodePage;  // of bytes
    bool canReadAgain = false;
    // Its parts are kept in heldBytes_ or heldText_: it cannot be read
    // again, and what it qualifies as may need its text.
    bool holds = false;
    Text sourceName;
    LongLineStage stage = LongLineStage::Open;
    bool requiredFound = false;
    std::uint64_t length = 0;  // in its parts' units: bytes or UTF-16 code units
    // Its length in UTF-16 code units so far, counted for text and where it
    // cannot be read again; of bytes, `unsettled` holds the bytes after the
    // last point where the decoder was at rest, not yet counted.
    std::uint64_t units = 0;
    std::string unsettled;
    // Of text: no unpaired surrogate so far, other than a high surrogate at
    // the end of the last part (`cutPair`), which the next part may pair.
    bool wellFormed = true;
    bool cutPair = false;
  };
  bool StartLongLine(PartForm form, bool canReadAgain, TextView sourceName);
  bool NeedsTextOnceFound() const;
  void Measure(std::string_view part);
  void Measure(TextView part);
  template <typename Char>
  std::basic_string<Char>& LongLineEdge();
  template <typename Char>
  std::basic_string<Char>& LongLineHeld();
  template <typename Char>
  void FindRequired(View<Char> part);
  template <typename Char>
  LongLineStep CheckPart(View<Char> part);
  template <typename Char>
  LongLineStep PassBeyondTheEngine(View<Char> part);
  template <typename Char>
  LongLineEnd EndLong();
  LongLineEnd Conclude(bool matched);

  Reporter& reporter_;
  const bool inverse_;
  LineMatcher matcher_;
  Text decoded_;      // a line given as bytes, decoded for the engine
  Text decodedLine_;  // a line in a code page without byte shortcuts, decoded first
  LongLine longLine_;
  // The last units of its parts so far, where required text that straddles
  // two parts begins; and its parts, where it holds them.
  std::string edgeBytes_;
  Text edgeText_;
  std::string heldBytes_;
  Text heldText_;
};

}  // namespace tarnwick
