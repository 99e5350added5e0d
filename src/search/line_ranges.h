// The rest of a long line looked through in ranges that several threads read
// at once, for where the line ends and whether it holds the required text:
// the answer the part-by-part reading of long_line.cpp would come to, only
// sooner on a line of many MiB.
//
// The text from a given place on is cut into ranges of a few MiB, taken in
// order by the threads, each read with ReadAt and looked through on its own.
// A range is read on by the required text's reach less one unit (in the
// source's units: bytes, or UTF-16 units, which are read as bytes and made
// units in the source's byte order), so that an occurrence that starts in it
// is seen whole. What a range finds, in the order a reading from the start
// would meet it: the required text wholly before the first line end it
// reads; that line end; the end of the text; a failed read. The first range
// in order that finds anything decides, and no range after it is started:
// its line end is the line's, its failed read the error the reading from the
// start would meet first, at the same place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/byte_source.h"
#include "common/thread_start.h"
#include "search/line_matcher.h"

namespace tarnwick {

// Past this many threads, the reads of ranges only share the memory's
// bandwidth between more of them, and each waits longer for a core on a busy
// machine.
inline constexpr unsigned kMostThreads = 8;

// How the rest of a long line is looked through in ranges. The defaults
// are the program's; tests choose small ones, so that every edge is met.
struct LineRangeBounds {
  // Threads that read ranges, the searching thread among them; with one,
  // a line is read part by part only. Of more than kMostThreads, only that
  // many start.
  unsigned threads = 1;
  // Starts the others; where none starts, the line is read part by part.
  ThreadStart startThread = StartThread;
  // Bytes of one range, read a read at a time: large enough that handing
  // ranges out costs nothing, small enough that every thread gets several
  // of a line of tens of MiB.
  std::uint64_t rangeSize = std::uint64_t{2} << 20;
  // Bytes of one read of a range: small enough that the memory read into
  // stays in the processor's nearest caches while it is looked through.
  std::size_t readSize = std::size_t{64} << 10;
  // Bytes of a line read part by part before its rest goes to ranges, and
  // the least rest of the text that pays for them: starting a thread and
  // waiting for it costs about as much as reading a few hundred KiB, which
  // a line of several MiB makes up for, and a line shorter than this pays
  // nothing.
  std::uint64_t partsFirst = std::uint64_t{4} << 20;
};

// What the ranges look for.
enum class RangesLookFor {
  RequiredOrLineEnd,   // whichever comes first
  LineEnd,             // the line end only
  LineEndAndRequired,  // the line end, and whether the required text comes before it
};

// What the rest of the line holds.
struct LineRest {
  // The required text occurs before the line's end.
  bool required = false;
  // Where the line ends, in units of the text: its first line end from the
  // start of the ranges, or the end of the text. Not known where the search
  // stopped at the required text.
  std::uint64_t end = 0;
};

// Looks through the text of `source` (units of `Char`, as its encoding says)
// from unit `from`, where a line continues that holds no line end before
// it, for what `lookFor` says, the required text being `matcher`'s.
// Nothing where no other thread starts: the caller reads on part by part.
// Raises the error of the first failed read that the ranges meet before
// their answer.
template <typename Char>
std::optional<LineRest> LookThroughRanges(const TextAtOffsets& text, SourceEncoding encoding,
                                          std::uint64_t from, const LineMatcher& matcher,
                                          RangesLookFor lookFor, const LineRangeBounds& bounds);

}  // namespace tarnwick
