// The one interface between the sources of lines and the line test: a source
// hands every line it reads, in order, with the name of its source. A line
// comes as UTF-16 text, or as bytes in the system code page that the line
// test decodes only when it has to; a run of such lines may come as one block.
#pragma once

#include <string_view>

#include "common/text.h"

namespace tarnwick {

class LineChecker {
 public:
  virtual ~LineChecker() = default;

  // Tests `line` and reports it if it qualifies. `line` is both the text that
  // is tested and the text that is written.
  virtual void CheckLine(TextView line, TextView sourceName) = 0;

  // The same for a line given as bytes in the system code page.
  virtual void CheckEncodedLine(std::string_view line, TextView sourceName) = 0;

  // The same for every line of `lines`, text that holds whole lines: CR, LF
  // and CR LF each end a line, and only the last line may lack its line end.
  virtual void CheckLines(TextView lines, TextView sourceName) = 0;

  // The same for lines given as bytes in the system code page.
  virtual void CheckEncodedLines(std::string_view lines, TextView sourceName) = 0;

  // True when no further line of this source can change what the run writes
  // (under -l, once the source's header is written): the source may stop
  // handing its lines over.
  virtual bool SourceSettled(TextView sourceName) const = 0;
};

}  // namespace tarnwick
