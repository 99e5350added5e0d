// The one interface between the sources and the search. A source delivers
// the bytes of one file or of standard input, together with what is fixed
// about them once it is open: its name, how its bytes are text, and whether
// it can be read again from an earlier place. The search decides how to read
// them and what they hold; a source takes no orders from it beyond reading
// on and going back, and asks it nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

// How a source's bytes are text.
enum class SourceEncoding {
  // Bytes in the source's code page; ill-formed sequences decode to
  // replacement characters.
  CodePage,
  // UTF-8 that must be well-formed to its last byte (a file with the UTF-8
  // mark): where it is not, the run ends with an encoding error and nothing
  // of the source is written. Every byte is checked in the read that
  // searches it, so that what is written is what was checked.
  StrictUtf8,
  // The same, of a source whose owner checks all of it before any of its
  // output is written (a piece of a large file): the search checks it again
  // in the read that searches it and raises the error where it meets an
  // ill-formed byte, with the output before that written; it withholds
  // nothing.
  StrictUtf8CheckedAhead,
  // UTF-16 code units in either byte order, taken as they are; an odd last
  // byte forms no unit and is left out, and a text of one byte alone is an
  // encoding error.
  Utf16LittleEndian,
  Utf16BigEndian,
};

// What is fixed about a source once it is open.
struct SourceTraits {
  TextView name;  // the name its lines are reported under
  SourceEncoding encoding = SourceEncoding::CodePage;
  platform::CodePage codePage = platform::kUtf8CodePage;  // of CodePage; UTF-8 for the strict ones
  // ReadFrom can go back to an earlier place.
  bool canReadAgain = false;
  // Read to its end even where nothing more of it is searched, so that a
  // failed read is still reported and the input is left where its end was.
  bool readToEnd = false;
};

// The text of a source read at offsets, by several threads at once: a
// regular file's.
class TextAtOffsets {
 public:
  virtual ~TextAtOffsets() = default;

  // Reads at most `room` bytes of the text from `offset` bytes after its
  // start into `into`; 0 only at its end. Safe from several threads at once.
  // Raises EInOutError when a read fails.
  virtual std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t room) const = 0;
  // How long the text was when the source was opened, in bytes.
  virtual std::uint64_t SizeAtOpen() const = 0;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  virtual const SourceTraits& Traits() const = 0;

  // Reads at most `room` bytes of the text into `into`; 0 only at its end,
  // after which every read gives 0. Raises EInOutError when a read fails.
  virtual std::size_t Read(char* into, std::size_t room) = 0;

  // Reads on from `offset` bytes after the start of the text (a byte-order
  // mark is not part of it). Only where Traits().canReadAgain; raises
  // EInOutError where the source refuses after all.
  virtual void ReadFrom(std::uint64_t offset) = 0;

  // The same text read at offsets, where it can be, and for as long as the
  // source lives; null elsewhere. A read at an offset may move where Read
  // goes on (on Windows it does): after such reads, ReadFrom comes first.
  virtual const TextAtOffsets* AtOffsets() const { return nullptr; }
};

}  // namespace tarnwick
