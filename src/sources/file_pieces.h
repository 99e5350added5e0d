// A large file cut at line ends into pieces that several searchers read at
// once, each piece a byte source of its own.
//
// The pieces share the one open file, and so its lease: opening it again
// could fail while a writer waits for the lease to go. Each reads at offsets
// of its own.
//
// Where piece k starts follows from the file's bytes alone: at 0 for the
// first piece, and otherwise just after the first LF at or after the byte
// before k × the piece size. A piece ends where the next one starts, which
// it finds as it reads: so the pieces meet exactly, whatever the length of
// the line across the place where they meet, and a piece over which one
// line runs whole is empty. The last piece reads to the file's end, wherever
// that is by then.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/byte_source.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

class CutFile {
 public:
  // Cuts a regular file of at least two pieces of `pieceSize` bytes whose
  // line ends are LF bytes: text without a mark, in a code page whose ASCII
  // bytes are its characters. Takes `file` over when it cuts it; otherwise
  // gives nullptr and leaves `file` at its start, to be read whole.
  static std::shared_ptr<const CutFile> Cut(TextView name, platform::ReadOnlyFile& file,
                                            std::uint64_t pieceSize);

  CutFile(TextView name, platform::ReadOnlyFile file, std::uint64_t pieceSize, std::uint64_t pieces,
          const SourceTraits& traits)
      : file_(std::move(file)), traits_(traits), pieceSize_(pieceSize), pieces_(pieces) {
    traits_.name = name;
  }

  std::uint64_t Pieces() const { return pieces_; }

 private:
  friend class FilePiece;

  const platform::ReadOnlyFile file_;
  SourceTraits traits_;
  const std::uint64_t pieceSize_;
  const std::uint64_t pieces_;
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

 private:
  // The first line start after the byte at `from`: just after the first LF
  // at or after it, looked for before `limit` (kToTheEnd: to the end).
  std::optional<std::uint64_t> LineStartAfter(std::uint64_t from, std::uint64_t limit, std::string& scratch);

  static constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};

  const CutFile& file_;
  // The piece's start in the file; its end, once a read has found it
  // (kToTheEnd before, and for the last piece).
  std::uint64_t start_ = 0;
  std::uint64_t end_ = kToTheEnd;
  // The LF that ends the piece is the first at or after this offset.
  std::uint64_t endFrom_ = kToTheEnd;
  // Where the next read starts, in the file.
  std::uint64_t at_ = 0;
};

}  // namespace tarnwick
