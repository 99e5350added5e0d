// A line longer than a read block, searched part by part as it is read, so
// that memory stays within a few blocks however long the line is.
//
// A line without the text that every match requires has no match, and a
// literal pattern found in it is the match; where neither decides, the
// engine decides. Where the pattern allows it, the engine searches the line
// in windows of bounded size as it is read (line_windows.h): a line that can
// be read again is read again from its start for that, and one that cannot
// is searched as it comes. Where the pattern does not allow it, the engine
// needs the line whole: a line that can be read again is then read again
// from its start and held whole. A line that qualifies is written by reading
// it again part by part. A line that cannot be read again and whose text is
// written keeps its parts as far as its outcome may need them, until it is
// longer than the engine takes: from there on it has no match whatever
// follows, so they are dropped (or, under -v, written as they come).
#pragma once

#include <cstdint>
#include <string>

#include "common/byte_source.h"
#include "search/line_filter.h"
#include "search/line_matcher.h"
#include "search/line_pieces.h"
#include "search/reporter.h"
#include "search/unit_reader.h"

namespace tarnwick {

// What became of a long line.
enum class LongLineEnd {
  Next,   // it is done with: the reader is at the start of the next line
  Stop,   // nothing further of the source can change the output
  Whole,  // it is to be held whole: the reader is back at its start
};

template <typename Char>
class LongLine {
 public:
  using View = std::basic_string_view<Char>;

  LongLine(UnitReader<Char>& reader, const SourceTraits& traits, LineMatcher& matcher, LineFilter& filter,
           Reporter& reporter, bool inverse);

  // Searches the unfinished line that the reader keeps, already longer than
  // a block, to its end.
  LongLineEnd Search();

 private:
  enum class Stage {
    Open,     // not decided yet
    NoMatch,  // longer than the engine takes: no match, whatever follows
    Writing,  // that, and it qualifies: its parts are written as they come
  };
  // What the part asks of the reader.
  enum class PartStep { Next, Whole, Windows };

  bool NeedsTextOnceFound() const;
  // Reads the line's parts from the reader to its end, handing each to
  // `check` until it says other than Next; then the line's end and the
  // start of the next line. Returns that step, or Next at the line's end.
  template <typename Check>
  PartStep ReadParts(Check&& check, std::uint64_t& lineEnd, std::uint64_t& nextLine);
  // The line searched by the engine in windows, read again from its start.
  LongLineEnd SearchInWindows(std::uint64_t lineStart);
  void BeginWindows();
  void FeedWindows(View part);
  void AddDecodedToWindows(std::string_view piece);
  bool WindowsAnswer();
  void CountDecodedUnits(std::string_view piece);
  PartStep CheckPart(View part);
  void Measure(View part);
  void FindRequired(View part);
  PartStep PassBeyondTheEngine(View part);
  // After the line's last part: what it comes to, and the line written when
  // it qualifies, read again from `lineStart` to `lineEnd`.
  LongLineEnd Decide(std::uint64_t lineStart, std::uint64_t lineEnd, std::uint64_t nextLine);
  LongLineEnd Conclude(bool matched, std::uint64_t lineStart, std::uint64_t lineEnd, std::uint64_t nextLine);
  std::uint64_t CountFinalUnits();

  UnitReader<Char>& reader_;
  const SourceTraits& traits_;
  LineMatcher& matcher_;
  LineFilter& filter_;
  Reporter& reporter_;
  const bool inverse_;

  Stage stage_ = Stage::Open;
  // The line's parts are kept in kept_: it cannot be read again, and what it
  // qualifies as may need its text.
  bool keepsParts_ = false;
  // The engine searches lines in windows; this one's parts go to it as they
  // come, since it cannot be read again and its text is not written.
  const bool windowed_;
  bool streamsWindows_ = false;
  LineWindows::Outcome windowsAnswer_ = LineWindows::Outcome::NeedMore;
  LinePieces<Char> windowPieces_;  // of bytes: pieces decoded for the engine
  bool requiredFound_ = false;
  std::uint64_t length_ = 0;  // in units
  // Its length in UTF-16 code units so far, counted where that is not its
  // length in units and it cannot be read again; of UTF-16, whether it is
  // well-formed so far. Both are taken from its pieces.
  std::uint64_t utf16Units_ = 0;
  bool wellFormed_ = true;
  LinePieces<Char> pieces_;
  // The last units of its parts so far, where required text that straddles
  // two parts begins; and its parts, where it keeps them.
  std::basic_string<Char> edge_;
  std::basic_string<Char> kept_;
  Text decoded_;  // a piece decoded to be measured
};

}  // namespace tarnwick
