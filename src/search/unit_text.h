// What the search knows of a line's units, one helper per unit type: how a
// run of them becomes the UTF-16 text the engine searches, where a run stops
// decoding alone as it decodes within the whole line, and the UTF-16 length
// and well-formedness of the runs counted so far.
//
// Bytes are text in a code page: a run decodes alone up to where the decoder
// is at rest (after a whole character; never inside a run of lead bytes).
// UTF-16 units are the text itself: only a surrogate pair encodes as more
// than its units do one by one, so a run decodes alone up to a high
// surrogate at its end, and an unpaired surrogate makes the text ill-formed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/byte_shortcuts.h"
#include "common/byte_source.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace tarnwick {

template <typename Char>
class UnitText;

template <>
class UnitText<char> {
 public:
  explicit UnitText(platform::CodePage codePage) : codePage_(codePage) {}
  explicit UnitText(const SourceTraits& traits) : UnitText(traits.codePage) {}

  platform::CodePage CodePage() const { return codePage_; }
  // Whether required text can be looked for in the units themselves.
  bool AsciiUnitsAreCharacters() const { return AsciiBytesAreCharacters(codePage_); }
  // Whether decoding may give text with an unpaired surrogate.
  static constexpr bool kMayBeIllFormed = false;

  // The end of the longest prefix of `units` that decodes alone, the units
  // before `from` known to be no such end but their start.
  std::size_t DecodesAloneTo(std::string_view units, std::size_t from = 0) const {
    // Every byte of a single-byte page is a character.
    return codePage_ == platform::kUtf8CodePage ? platform::utf8::PrefixAtRest(units, from) : units.size();
  }

  // The text of `run`, which decodes alone, decoded into `storage`.
  TextView Decode(std::string_view run, Text& storage) const {
    storage.clear();
    platform::AppendMultiByteAsWide(codePage_, run, storage);
    return storage;
  }

  // Counts a run that decodes alone.
  void Count(std::string_view run) {
    utf16Length_ += codePage_ == platform::kUtf8CodePage ? Decode(run, counted_).size() : run.size();
  }
  std::uint64_t Utf16Length() const { return utf16Length_; }
  // Decoding never gives an unpaired surrogate.
  bool WellFormedSoFar() const { return true; }
  bool WellFormed() const { return true; }

 private:
  platform::CodePage codePage_;
  std::uint64_t utf16Length_ = 0;
  Text counted_;  // a run decoded to be counted
};

template <>
class UnitText<char16_t> {
 public:
  UnitText() = default;
  explicit UnitText(const SourceTraits&) {}

  bool AsciiUnitsAreCharacters() const { return true; }
  static constexpr bool kMayBeIllFormed = true;

  std::size_t DecodesAloneTo(TextView units, std::size_t = 0) const {
    return !units.empty() && IsHighSurrogate(units.back()) ? units.size() - 1 : units.size();
  }

  TextView Decode(TextView run, Text&) const { return run; }

  // Counts a run of any length: a pair may be cut by the end of a run.
  void Count(TextView run) {
    utf16Length_ += run.size();
    if (!wellFormed_) return;
    for (const char16_t unit : run) {
      if (afterHighSurrogate_) {
        afterHighSurrogate_ = false;
        if (IsLowSurrogate(unit)) continue;
        wellFormed_ = false;
        return;
      }
      if (IsHighSurrogate(unit)) {
        afterHighSurrogate_ = true;
      } else if (IsLowSurrogate(unit)) {
        wellFormed_ = false;
        return;
      }
    }
  }
  std::uint64_t Utf16Length() const { return utf16Length_; }
  // No unpaired surrogate so far; a high one at the end may still be paired.
  bool WellFormedSoFar() const { return wellFormed_; }
  // At the text's end: no unpaired surrogate at all.
  bool WellFormed() const { return wellFormed_ && !afterHighSurrogate_; }

 private:
  std::uint64_t utf16Length_ = 0;
  bool wellFormed_ = true;
  bool afterHighSurrogate_ = false;  // the last unit counted is a high surrogate
};

}  // namespace tarnwick
