// The searcher: it owns how a source is read. It reads the source's units in
// blocks, hands blocks of whole lines to the line filter, searches a line
// longer than a block part by part (long_line.h), and withholds the output
// of a source that may still turn out malformed until its check reaches the
// end, so that such a source writes nothing and its error comes first.
// Files and standard input alike, bytes and UTF-16 alike, go through the one
// loop, written once over the code unit.
#pragma once

#include <cstddef>

#include "common/byte_source.h"
#include "common/run_request.h"
#include "search/line_filter.h"
#include "search/line_matcher.h"
#include "search/line_ranges.h"
#include "search/reporter.h"
#include "search/unit_reader.h"

namespace tarnwick {

class Searcher {
 public:
  // Small enough that a block is still in the processor's cache when it is
  // searched after the copy from the kernel, large enough that system calls
  // cost little. Tests choose smaller blocks to reach every edge.
  static constexpr std::size_t kBlockSize = 128 << 10;

  // The pattern is the request's, compiled here once; its error is raised
  // when the first line is tested. `ranges` bound how the rest of a line of
  // many MiB is looked through on several threads (line_ranges.h).
  Searcher(const RunRequest& request, Reporter& reporter, std::size_t blockSize = kBlockSize,
           LineRangeBounds ranges = {});

  // Threads that may look through one long line at once: all cores where
  // the run has one source, 1 where other sources are searched at the same
  // time.
  void UseThreads(unsigned threads) { ranges_.threads = threads; }

  // Searches every line of `source`, or until nothing more of it can change
  // the output. EEncodingError where its text is malformed as its encoding
  // forbids; EInOutError when a read fails.
  void Search(ByteSource& source);

  // Whether the pattern compiled; where not, the first line tested raises
  // its error.
  bool PatternCompiles() const { return matcher_.Compiles(); }

 private:
  class WithheldOutput;

  template <typename Char>
  void SearchUnits(UnitReader<Char>& reader, WithheldOutput* withheld);
  void SearchStrictUtf8(ByteSource& source);

  Reporter& reporter_;
  const bool inverse_;
  LineMatcher matcher_;
  LineFilter filter_;
  const std::size_t blockSize_;
  LineRangeBounds ranges_;
  const SourceTraits* traits_ = nullptr;  // of the source being searched
  // Kept from one source to the next.
  UnitBuffer<char> bytes_;
  UnitBuffer<char16_t> text_;
};

}  // namespace tarnwick
