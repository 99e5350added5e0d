// The one interface between the sources of lines and the search: a source
// hands every line it reads, in order, with the name of its source, and goes
// on until the checker answers Stop.
//
// A line comes as UTF-16 text, or as bytes that carry the code page they are
// in, which the checker decodes only when it has to; a run of whole lines may
// come as one block.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

// Bytes of text in a code page, as a source read them.
struct EncodedText {
  std::string_view bytes;
  platform::CodePage codePage;
};

// What a source does after handing lines over.
enum class SourceStep {
  Continue,
  // No further line of this source can change what the run writes (under
  // -l, once the source's header is written): the source may stop handing
  // its lines over.
  Stop,
};

// The checker's answer for the parts of a line too long to hold.
enum class LongLineStep {
  // The parts handed over so far are dealt with and may be dropped.
  PassOver,
  // The line is needed whole after all: the source hands it over whole, as
  // it would have done, reading it again from its start.
  HoldWhole,
};

// What the checker decided once a long line has been handed over to its end.
enum class LongLineEnd {
  Continue,
  Stop,
  // As LongLineStep::HoldWhole.
  HoldWhole,
  // The line qualifies and is written: the source hands its bytes over once
  // more, in order, through WriteLongLinePart, then calls EndWrittenLine.
  WriteAgain,
};

class LineChecker {
 public:
  virtual ~LineChecker() = default;

  // Tests `line` and reports it if it qualifies. `line` is both the text that
  // is tested and the text that is written.
  virtual SourceStep CheckLine(TextView line, TextView sourceName) = 0;
  virtual SourceStep CheckLine(EncodedText line, TextView sourceName) = 0;

  // The same for every line of `lines`, which holds whole lines (see
  // common/line_ends.h): only the last one may lack its line end.
  virtual SourceStep CheckLines(TextView lines, TextView sourceName) = 0;
  virtual SourceStep CheckLines(EncodedText lines, TextView sourceName) = 0;

  // A line that a source would rather not hold whole: it asks whether the
  // checker can decide the line from its parts, handed over in order, as
  // bytes in `codePage` or as UTF-16 text (`canReadAgain`: the source can
  // read the line again from its start). False, as for a checker that takes
  // every line whole: the source hands the line over whole as usual. The
  // calls below follow a true answer, with parts of the form it was asked
  // for.
  virtual bool BeginLongLine(platform::CodePage, bool /*canReadAgain*/, TextView /*sourceName*/) {
    return false;
  }
  virtual bool BeginLongTextLine(bool /*canReadAgain*/, TextView /*sourceName*/) { return false; }
  // The next part of the line, without its line end. A line that cannot be
  // read again is never asked for again: the checker keeps what it needs of
  // its parts, and its answer is always PassOver.
  virtual LongLineStep CheckLongLinePart(std::string_view) { return LongLineStep::HoldWhole; }
  virtual LongLineStep CheckLongLinePart(TextView) { return LongLineStep::HoldWhole; }
  // After the line's last part. HoldWhole and WriteAgain only when the
  // source said it can read the line again.
  virtual LongLineEnd EndLongLine() { return LongLineEnd::HoldWhole; }
  virtual void WriteLongLinePart(std::string_view) {}
  virtual void WriteLongLinePart(TextView) {}
  virtual SourceStep EndWrittenLine() { return SourceStep::Continue; }

  // A source that learns only at its end whether its lines may be reported
  // (a file whose encoding is checked as it is read) asks for the output of
  // the lines it hands over to be held back until ReleaseHeldOutput. Output
  // still held when an error ends the run is never written.
  virtual void HoldOutput() {}
  // Asked before each block of lines while output is held, with the block's
  // size in units: whether the checker can take it without holding more
  // output than it should, and without raising an error of its own, which
  // must not come before the source's. False: the source first makes sure of
  // its end, releases the output, and then hands the block over.
  virtual bool CanHoldMore(std::size_t /*units*/) { return true; }
  virtual void ReleaseHeldOutput() {}
};

}  // namespace tarnwick
