// A large file cut at line ends into pieces that several searchers read at
// once, each piece a byte source of its own.
//
// The pieces share the one open file, and so its lease: opening it again
// could fail while a writer waits for the lease to go. Each reads at offsets
// of its own.
//
// Where piece k starts follows from the file's text alone (the text after
// its mark): at 0 for the first piece, and otherwise just after the first
// line feed at or after the last unit before k × the piece size. A line
// feed is an LF byte in text of bytes, and an LF unit at an even offset in
// UTF-16. A piece ends where the next one starts, which it finds as it
// reads: so the pieces meet exactly, whatever the length of the line across
// the place where they meet, and a piece over which one line runs whole is
// empty. The last piece reads to the file's end, wherever that is by then.
//
// A file with the UTF-8 mark must be well-formed to its last byte, and
// writes nothing where it is not: its pieces are checked (CheckWellFormed),
// every one of them before any of the file's output is written. A line feed
// is never part of a sequence, so the file is well-formed exactly when each
// piece is. The search of a piece checks it again in the read that searches
// it, so that only bytes it checked are written, whatever a writer does to
// the file after the first check.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/byte_source.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "sources/file_text_at_offsets.h"

namespace tarnwick {

class CutFile {
 public:
  // Cuts a regular file of at least two pieces of `pieceSize` bytes: text
  // in a code page whose ASCII bytes are its characters, UTF-8 after its
  // mark, or UTF-16 after its mark. Takes `file` over when it cuts it;
  // otherwise gives nullptr and leaves `file` at its start, to be read whole.
  static std::shared_ptr<const CutFile> Cut(TextView name, platform::ReadOnlyFile& file,
                                            std::uint64_t pieceSize);

  CutFile(platform::ReadOnlyFile file, const SourceTraits& traits, std::uint64_t markLength,
          std::uint64_t pieceSize, std::uint64_t pieces, bool mustBeChecked);

  std::uint64_t Pieces() const { return pieces_; }
  // Whether every piece must be checked before any output of the file is
  // written.
  bool MustBeChecked() const { return mustBeChecked_; }

 private:
  friend class FilePiece;

  const platform::ReadOnlyFile file_;
  const SourceTraits traits_;
  const std::uint64_t markLength_;
  const std::uint64_t pieceSize_;  // a whole number of units
  const std::uint64_t pieces_;
  const bool mustBeChecked_;
};

// One piece of a cut file.
class FilePiece final : public ByteSource {
 public:
  // Piece `index` of `file`; `scratch` is the caller's, for finding where
  // the piece starts. Raises EInOutError when a read fails.
  FilePiece(const CutFile& file, std::uint64_t index, std::string& scratch);

  const SourceTraits& Traits() const override { return file_.traits_; }
  std::size_t Read(char* into, std::size_t room) override;
  void ReadFrom(std::uint64_t offset) override;
  // The text from the piece's start, past its end too: a line that starts
  // in the piece ends in it (a piece ends after a line feed, or at the end
  // of the file).
  const TextAtOffsets* AtOffsets() const override { return &*atOffsets_; }

  // Reads the piece through and raises EEncodingError where its text is not
  // well-formed UTF-8; it is then read again from its start.
  void CheckWellFormed(std::string& scratch);

 private:
  static constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};

  // Of an odd `count` of bytes read into `into`: the whole units among them.
  std::size_t WholeUnits(char* into, std::size_t count, std::size_t room);
  // One read of the text at `offset`.
  std::size_t ReadText(std::uint64_t offset, char* into, std::size_t room) const;
  // Where the first line feed at or after `from` is in `bytes`, which hold
  // the text from `at` on; npos where there is none.
  std::size_t LineFeed(const char* bytes, std::size_t count, std::uint64_t at, std::uint64_t from) const;
  // The first line start after a line feed at or after `from`, looked for
  // before `limit` (kToTheEnd: to the end).
  std::optional<std::uint64_t> LineStartAfter(std::uint64_t from, std::uint64_t limit,
                                              std::string& scratch) const;

  const CutFile& file_;
  const std::size_t unit_;  // bytes of a code unit
  // Offsets in the text: the piece's start, and its end once a read has
  // found it (kToTheEnd before, and for the last piece).
  std::uint64_t start_ = 0;
  std::uint64_t end_ = kToTheEnd;
  // The line feed that ends the piece is the first at or after this offset.
  std::uint64_t endFrom_ = kToTheEnd;
  // Where the next read starts.
  std::uint64_t at_ = 0;
  std::optional<FileTextAtOffsets> atOffsets_;
};

}  // namespace tarnwick
