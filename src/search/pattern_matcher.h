// The pattern compiled by the regex engine (PCRE's 16-bit library, UTF-16
// mode, any Unicode newline) and its searches over one line of text.
//
// The pattern is compiled once, when the matcher is made, without raising:
// an empty or malformed pattern is reported by RaisePatternError, which the
// search calls when the first line is tested, and not at all when no line
// is. Searches never raise: a search that fails for any reason (no match, an
// engine limit, the recursion that the stack left allows, ill-formed UTF-16)
// counts as no match.
#pragma once

#include <array>
#include <cstddef>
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

  // Whether the pattern compiled; when not, every search has no match.
  bool Compiles() const { return compiled_ != nullptr; }
  // Raises the pattern's error, when it has one.
  void RaisePatternError() const {
    if (compiled_ == nullptr) RaiseCompileError();
  }

  // The engine's reach: the longest text it searches at all, as it counts
  // in int. A longer text has no match.
  static constexpr std::size_t kReach = 2'147'483'647;

  // What is known of a text's UTF-16 form before it is searched.
  enum class Utf16 {
    Unchecked,   // may hold unpaired surrogates: the engine checks it
    WellFormed,  // made by our own decoder, which never gives unpaired surrogates
  };

  // Whether the pattern has a non-empty match in `text`: the engine's first
  // search from its start. Skipping the engine's own check of a well-formed
  // text changes no result.
  bool HasMatch(TextView text, Utf16 validity = Utf16::Unchecked);

  // The pattern as the engine compiles it (folded under -i), for searching a
  // line in parts (search/line_windows.h), and the compiled pattern, null
  // where it does not compile.
  TextView Pattern() const { return pattern_; }
  const real_pcre16* Compiled() const { return compiled_; }

  // One search of `text` from `start` with the engine's `options`: its result
  // code, the offsets in Offsets(). Under the limits of every search.
  int Search(TextView text, int start, int options);
  const std::array<int, 300>& Offsets() const { return offsets_; }

 private:
  [[noreturn]] void RaiseCompileError() const;

  Text pattern_;
  real_pcre16* compiled_ = nullptr;
  // The engine's message and offset where the pattern did not compile.
  const char* compileMessage_ = nullptr;
  int compileErrorOffset_ = 0;
  // The engine's offset vector: the match and 99 groups, each a start and an
  // end, and the engine's own third of the vector.
  std::array<int, 300> offsets_{};
};

}  // namespace tarnwick
