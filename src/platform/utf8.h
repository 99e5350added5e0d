// UTF-8 <-> UTF-16 conversion, the code page every text on this platform uses.
// Three ways to treat an ill-formed byte sequence, one per caller:
//   Replace:  each maximal ill-formed subsequence becomes one U+FFFD
//             (file contents without a mark, standard input);
//   Strict:   the whole conversion fails (a file with the UTF-8 mark);
//   Lossless: each byte becomes the lone surrogate U+DC00 + byte, so that the
//             text converts back to the very same bytes (names, arguments).
// Encoding never fails: a lone surrogate U+DC80..U+DCFF becomes the byte it
// stands for, any other lone surrogate becomes U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace tarnwick::platform::utf8 {

enum class IllFormed { Replace, Strict, Lossless };

// Appends the UTF-16 form of `bytes` to `text`. False (with `text` in an
// unspecified state) only under Strict, when a sequence is ill-formed.
bool Decode(std::string_view bytes, IllFormed rule, Text& text);

// A name or an argument as the system gave it, decoded Lossless.
Text DecodeName(std::string_view bytes);

void Encode(TextView text, std::string& bytes);

// The length of the longest prefix of `bytes` that is well-formed UTF-8.
std::size_t WellFormedPrefix(std::string_view bytes);

// Whether `bytes` is the start of a well-formed sequence that more bytes
// could complete (a sequence cut by the end of a block).
bool IsUnfinishedSequence(std::string_view bytes);

// The length of the longest prefix of `bytes` after which a decoder is at
// rest: no lead byte among its last three bytes announces a sequence that
// reaches past it. Decoding the bytes on either side of such a point apart
// gives what decoding them together gives, with this file's decoder and with
// any other that reads no further than a lead byte announces, whatever it does
// with ill-formed bytes (some decoders swallow the bytes before the end of
// their input into a sequence that the end cuts short).
// Only ends after `from` are looked at, so that a caller whose bytes up to
// `from` are at rest nowhere but at their start looks at new bytes alone;
// 0 when none of those is at rest.
std::size_t PrefixAtRest(std::string_view bytes, std::size_t from = 0);

// Checks that bytes given in consecutive parts are well-formed UTF-8 together:
// a sequence cut by the end of one part is finished by the bytes that begin
// the next. Runs of ASCII are skipped many bytes at a time, and other bytes
// go through a state machine without a branch of their own, so that text of
// any script is checked at the speed of reading it (the check of a file
// with the UTF-8 mark reads every byte of it, some twice).
class PartsCheck {
 public:
  // False where the parts so far, `bytes` the last of them, hold an
  // ill-formed sequence; it stays false from then on.
  bool Add(std::string_view bytes);
  // Whether no sequence waits for more bytes: at the end of the text, it is
  // well-formed exactly then.
  bool AtRest() const { return state_ == 0; }
  // Forgets what waits: the next part starts the text anew.
  void Restart() { state_ = 0; }

 private:
  // Where the state machine is between two bytes: 0 between sequences.
  std::uint64_t state_ = 0;
};

}  // namespace tarnwick::platform::utf8
