// The code units of a source: bytes for text in a code page, UTF-16 code
// units for UTF-16 text. The unfinished end of one read is kept in front of
// the next, so that the search always sees whole lines followed by the start
// of the next one. Of strict UTF-8, every read is checked as it comes,
// whichever of the search's reads of a place it is: the search tests and
// writes only bytes that it checked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "common/byte_source.h"
#include "common/errors.h"
#include "common/utf16_units.h"
#include "platform/utf8.h"

namespace tarnwick {

// Memory for units, kept from one source to the next so that a search of
// many small files does not allocate (and clear) a block for each.
template <typename Char>
class UnitBuffer {
 public:
  UnitBuffer() = default;
  ~UnitBuffer() { std::free(units_); }
  UnitBuffer(const UnitBuffer&) = delete;
  UnitBuffer& operator=(const UnitBuffer&) = delete;

  Char* Data() { return units_; }
  std::size_t Size() const { return size_; }
  // Makes room for at least `size` units, keeping the units already held.
  void Reserve(std::size_t size) {
    if (size <= size_) return;
    // realloc moves a large block by remapping its pages instead of copying
    // them, and leaves new memory uncleared.
    void* grown = std::realloc(units_, size * sizeof(Char));
    if (grown == nullptr) throw std::bad_alloc();
    units_ = static_cast<Char*>(grown);
    size_ = size;
  }

 private:
  Char* units_ = nullptr;  // from malloc, so that growing a large block need not copy it
  std::size_t size_ = 0;
};

template <typename Char>
class UnitReader {
 public:
  using View = std::basic_string_view<Char>;

  // Of UTF-16 text, `bytes` takes each read before its bytes become units.
  UnitReader(ByteSource& source, std::size_t blockUnits, UnitBuffer<Char>& units, UnitBuffer<char>& bytes)
      : source_(source), blockUnits_(blockUnits), units_(units), bytes_(bytes) {
    const SourceEncoding encoding = source.Traits().encoding;
    bigEndian_ = encoding == SourceEncoding::Utf16BigEndian;
    checksUtf8_ = encoding == SourceEncoding::StrictUtf8 || encoding == SourceEncoding::StrictUtf8CheckedAhead;
  }

  // Reads more units after the ones kept; false at the end of the source.
  // Raises EEncodingError where strict UTF-8 turns out ill-formed.
  bool ReadMore() {
    if (atEnd_) return false;
    if (kept_ + blockUnits_ > units_.Size()) units_.Reserve(std::max(units_.Size() * 2, kept_ + blockUnits_));
    const std::size_t room = units_.Size() - kept_;
    std::size_t count = 0;
    if constexpr (sizeof(Char) == 1) {
      count = source_.Read(units_.Data() + kept_, room);
      if (checksUtf8_) CheckUtf8(count);
    } else {
      count = ReadUtf16(room);
    }
    kept_ += count;
    atEnd_ = count == 0;
    return count > 0;
  }

  View Units() const { return View(units_.Data(), kept_); }

  // Drops the first `count` units, keeping the rest for the next read.
  void Consume(std::size_t count) {
    std::memmove(units_.Data(), units_.Data() + count, (kept_ - count) * sizeof(Char));
    kept_ -= count;
    offset_ += count;
  }

  // The source's text read at offsets, where it can be.
  const TextAtOffsets* AtOffsets() const { return source_.AtOffsets(); }

  // Where in the text the kept units start, in units.
  std::uint64_t Offset() const { return offset_; }

  // Drops the kept units and reads on from unit `offset` of the text; only
  // where the source can be read again.
  void RestartAt(std::uint64_t offset) {
    source_.ReadFrom(offset * sizeof(Char));
    kept_ = 0;
    offset_ = offset;
    atEnd_ = false;
    oddByte_ = false;
    // The search reads again only from a line start, where no sequence is
    // cut.
    check_.Restart();
  }

 private:
  // Of strict UTF-8: the `count` bytes just read after the kept ones, the
  // end of the text where there are none.
  void CheckUtf8(std::size_t count) {
    const bool wellFormed = count > 0 ? check_.Add(std::string_view(units_.Data() + kept_, count))
                                      : check_.AtRest();
    if (!wellFormed) RaiseEncodingError();
  }

  // One read of bytes, made units; an odd last byte waits for its partner,
  // and is dropped at the end of the text. A text of a single byte can form
  // no unit at all.
  std::size_t ReadUtf16(std::size_t room) {
    bytes_.Reserve(2 * room);
    char* bytes = bytes_.Data();
    std::size_t count = oddByte_ ? 1 : 0;
    if (oddByte_) bytes[0] = lastByte_;
    for (;;) {
      const std::size_t got = source_.Read(bytes + count, 2 * room - count);
      bytesRead_ += got;
      if (got == 0) {
        if (bytesRead_ == 1) RaiseEncodingError();
        return 0;
      }
      count += got;
      if (count >= 2) break;
    }
    oddByte_ = count % 2 != 0;
    if (oddByte_) lastByte_ = bytes[count - 1];
    CopyUtf16Units(std::string_view(bytes, count), bigEndian_, units_.Data() + kept_);
    return count / 2;
  }

  ByteSource& source_;
  const std::size_t blockUnits_;
  UnitBuffer<Char>& units_;
  UnitBuffer<char>& bytes_;
  bool bigEndian_ = false;
  std::size_t kept_ = 0;      // units in units_ not yet consumed; never above its size
  std::uint64_t offset_ = 0;  // where in the text units_ starts
  bool atEnd_ = false;        // the last read met the end of the source
  // Of UTF-16: a byte read that waits for its partner, and all bytes read.
  bool oddByte_ = false;
  char lastByte_ = 0;
  std::uint64_t bytesRead_ = 0;
  // Of strict UTF-8: the check of the bytes read since the last restart.
  bool checksUtf8_ = false;
  platform::utf8::PartsCheck check_;
};

}  // namespace tarnwick
