// The pattern compiled by the regex engine (PCRE's 16-bit library, UTF-16
// mode, any Unicode newline) and its searches over one line of text.
//
// The pattern is compiled at the first search, so that an empty or malformed
// pattern is reported when the first line is tested and not at all when no
// line is. Searches never raise: a search that fails for any reason (no
// match, an engine limit, the recursion that the stack left allows,
// ill-formed UTF-16) ends the count with the matches found so far.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text.h"

struct real_pcre16;

namespace tarnwick {

class PatternMatcher {
 public:
  explicit PatternMatcher(Text pattern);
  ~PatternMatcher();
  PatternMatcher(const PatternMatcher&) = delete;
  PatternMatcher& operator=(const PatternMatcher&) = delete;

  // Compiles the pattern if that was not done yet: what the first search of
  // a line does first. Raises the pattern errors.
  void Prepare() {
    if (compiled_ == nullptr) Compile();
  }
  // Whether the pattern compiles, compiling it if it has not been; never
  // raises, so that a caller can tell whether a line test may raise.
  bool Compiles();

  // The number of non-empty, non-overlapping matches in `text`, each search
  // starting where the last match ended.
  std::int32_t CountMatches(TextView text);

  // What is known of a text's UTF-16 form before it is searched.
  enum class Utf16 {
    Unchecked,  // may hold unpaired surrogates: the engine checks it
    WellFormed, // made by our own decoder, which never gives unpaired surrogates
  };

  // Whether CountMatches(text) > 0: exactly when the first search succeeds,
  // since later searches only add to the count. Skipping the engine's own
  // check of a well-formed text changes no result.
  bool HasMatch(TextView text, Utf16 validity = Utf16::Unchecked);

  // For searching a line in parts (search/line_windows.h): the pattern as the
  // engine compiles it (folded under -i), the compiled pattern (compiling it
  // if that was not done; null where it does not compile), and one search
  // of `text` from `start` under the same limits as HasMatch, with every
  // engine option given by the caller. The result is the engine's code; the
  // offsets it set are then in Offsets().
  TextView Pattern() const { return pattern_; }
  const real_pcre16* Compiled() { return Compiles() ? compiled_ : nullptr; }
  int SearchWithOptions(TextView text, int start, int options) {
    Prepare();
    return Search(text, start, options);
  }
  const std::array<int, 300>& Offsets() const { return offsets_; }

 private:
  void Compile();
  // Compiles into compiled_, which stays null where the pattern does not
  // compile, with the engine's message and offset.
  void TryCompile(const char*& message, int& offset);
  // One search from `start`; the engine's result code.
  int Search(TextView text, int start, int options);

  Text pattern_;
  real_pcre16* compiled_ = nullptr;
  // The engine's offset vector: 100 matches' worth of start and end pairs.
  std::array<int, 300> offsets_{};
};

}  // namespace tarnwick
