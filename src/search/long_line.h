// A line longer than a read block, searched part by part as it is read, so
// that memory stays within a few blocks however long the line is, except
// where the engine needs more of it.
//
// Each long line is searched by one plan, chosen once from the source's
// traits, the matcher and the output mode (ChooseLongLinePlan):
//
//   plan               when                     what is read              what is kept        memory
//   -----------------  -----------------------  ------------------------  ------------------  ------------
//   HoldWhole          bytes of a double-byte   nothing here: the         the whole line      the line
//                      code page; a line that   searcher reads it on and
//                      can be read again, with  tests it whole
//                      no required text and
//                      not in windows
//   CountLiteral       a literal pattern whose  its parts to its end,     the last units of   a block
//                      lines are not written    for the literal; its      a part, where the
//                      (-c, -l)                 UTF-16 length where the   literal may
//                                               engine would take it      straddle two
//                                               whole, and of UTF-16 its
//                                               well-formedness
//   FindThenWindows    a line that can be read  its parts until the       as CountLiteral;    a few blocks,
//                      again, in windows        required text is found    then a window       more while a
//                                               (at once without any);                        partial match
//                                               then again from its                           grows
//                                               start, in windows
//   FindThenHoldWhole  a line that can be read  its parts until the       as CountLiteral;    the line
//                      again, not in windows    required text is found;   then the line
//                                               then again from its
//                                               start, held whole
//   WindowsAsItComes   a line that cannot be    its parts to its end,     a window            as
//                      read again and is not    each to the engine in                         FindThenWindows
//                      written, in windows      windows as it comes
//   KeepParts          a line that cannot be    its parts to its end      its parts, until    up to the
//                      read again, otherwise                              it is longer than   engine's reach
//                      (written, or not in                                the engine's reach
//                      windows)
//
// A line without the required text has no match, and a literal pattern found
// in it is the match. KeepParts drops what it kept once the line is longer
// than the engine's reach, as the line has no match then whatever follows;
// under -v such a line qualifies, and where it is written, what was kept goes
// out then and the rest as it comes. A line that qualifies and was not kept
// is written by reading it again part by part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/byte_source.h"
#include "search/line_filter.h"
#include "search/line_matcher.h"
#include "search/line_ranges.h"
#include "search/part_decoder.h"
#include "search/reporter.h"
#include "search/unit_reader.h"
#include "search/unit_text.h"

namespace tarnwick {

enum class LongLinePlan {
  HoldWhole,
  CountLiteral,
  FindThenWindows,
  FindThenHoldWhole,
  WindowsAsItComes,
  KeepParts,
};

// The plan for every long line of a source of `traits` whose units are
// `Char`, searched with `matcher`, its qualifying lines written or not.
template <typename Char>
LongLinePlan ChooseLongLinePlan(const SourceTraits& traits, const LineMatcher& matcher, bool writesLines);

// What became of a long line.
enum class LongLineEnd {
  Next,  // it is done with: the reader is at the start of the next line
  Stop,  // nothing further of the source can change the output
  // The reader is at the line's start, read again from there where it had
  // read on: the searcher is to hold the line whole and test it so.
  HoldWholeFromStart,
};

template <typename Char>
class LongLine {
 public:
  using View = std::basic_string_view<Char>;

  LongLine(UnitReader<Char>& reader, const SourceTraits& traits, LineMatcher& matcher, LineFilter& filter,
           Reporter& reporter, bool inverse, const LineRangeBounds& ranges);

  // Searches the unfinished line that the reader keeps, already longer than
  // a block, to its end.
  LongLineEnd Search();

 private:
  // Where the line is in the source's units: its start, its end and the
  // start of the next line.
  struct Extent {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t next;
  };

  LongLineEnd CountLiteral();
  LongLineEnd FindThenWindows();
  LongLineEnd FindThenHoldWhole();
  LongLineEnd WindowsAsItComes();
  LongLineEnd KeepParts();

  // Reads the line's parts from the reader to its end, handing each to
  // `take`, which returns false to stop before that part is consumed.
  // Returns the line's extent, or nothing where `take` stopped.
  template <typename Take>
  std::optional<Extent> ReadParts(Take&& take);
  // The same; but once the line has been read part by part for a few MiB and
  // `wanted` gives what is still looked for in it, the rest goes to ranges
  // and the reading goes on from the line's end.
  template <typename Take, typename Wanted>
  std::optional<Extent> ReadPartsOrRanges(Take&& take, Wanted&& wanted);
  // Reads the line's parts until the required text is found in them: the
  // line's extent where it is not, and nothing where it is.
  std::optional<Extent> FindRequiredText();
  void LookForRequired(View part);
  // The line to the engine in windows, part by part, and its answer.
  void BeginWindows();
  void FeedWindows(View part);
  void AddToWindows(View run);
  bool WindowsAnswer();
  // A line decided without its text: counted, or read again to be written.
  LongLineEnd Conclude(bool matched, const Extent& line);
  // A line of KeepParts longer than the engine's reach: it has no match,
  // whatever follows, so what is kept of it goes.
  void PassBeyondTheEngine(View part);

  UnitReader<Char>& reader_;
  const SourceTraits& traits_;
  LineMatcher& matcher_;
  LineFilter& filter_;
  Reporter& reporter_;
  const bool inverse_;
  const UnitText<Char> text_;
  const LineRangeBounds& ranges_;
  // The ranges did not pay, or started no thread: the line is read part by
  // part.
  bool partsOnly_ = false;

  // The required text: found, and the last units of the parts so far, where
  // an occurrence that straddles two parts begins.
  bool requiredFound_ = false;
  std::basic_string<Char> edge_;

  // The engine's answer in windows so far, and the runs that decode alone
  // for it.
  LineWindows::Outcome windowsAnswer_ = LineWindows::Outcome::NeedMore;
  PartDecoder<Char> windowRuns_;
  Text decoded_;
};

}  // namespace tarnwick
