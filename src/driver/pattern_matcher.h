// The pattern compiled by the regex engine (PCRE's 16-bit library, UTF-16
// mode, any Unicode newline) and its searches over one line of text.
//
// The pattern is compiled at the first search, so that an empty or malformed
// pattern is reported when the first line is tested and not at all when no
// line is. Searches never raise: a search that fails for any reason (no
// match, an engine limit, ill-formed UTF-16, a stack that ran out) ends the
// count with the matches found so far.
#pragma once

#include <array>
#include <cstdint>

#include "common/text.h"

struct real_pcre16;

namespace tarnwick {

class PatternMatcher {
 public:
  explicit PatternMatcher(Text pattern);
  ~PatternMatcher();
  PatternMatcher(const PatternMatcher&) = delete;
  PatternMatcher& operator=(const PatternMatcher&) = delete;

  // The number of non-empty, non-overlapping matches in `text`, each search
  // starting where the last match ended.
  std::int32_t CountMatches(TextView text);

  // Whether CountMatches(text) > 0: exactly when the first search succeeds,
  // since later searches only add to the count.
  bool HasMatch(TextView text);

 private:
  void CompileOnce();
  // One search from `start`; the engine's result code.
  int Search(TextView text, int start, int options);

  Text pattern_;
  real_pcre16* compiled_ = nullptr;
  // The engine's offset vector: 100 matches' worth of start and end pairs.
  std::array<int, 300> offsets_{};
};

}  // namespace tarnwick
