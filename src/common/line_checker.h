// The one interface between the sources of lines and the search: a source
// hands every line it reads, in order, with the name of its source, and goes
// on until the checker answers Stop.
//
// A line comes as UTF-16 text, or as bytes that carry the code page they are
// in, which the checker decodes only when it has to; a run of whole lines may
// come as one block.
#pragma once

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
};

}  // namespace tarnwick
