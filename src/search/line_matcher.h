// The matcher of lines: the pattern (folded under -i), the regex engine that
// runs it, and the prefilter that answers for most lines without the engine.
//
// The prefilter is part of the matcher's answer. For a line it says "no
// match" (the line lacks what every match must hold), "match" (the pattern
// is plain text and the line holds it), or "ask the engine". For a block of
// lines it finds the next candidate line, so that the lines between are
// passed over without being looked at one by one. The caller never learns how
// an answer was found; every answer is the engine's, only cheaper.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/text.h"
#include "search/line_windows.h"
#include "search/pattern_matcher.h"
#include "search/required_text_scanner.h"

namespace tarnwick {

enum class Screening {
  NoMatch,    // the pattern has no match in the line
  Match,      // it has one
  AskEngine,  // it may have one: only the engine can tell
};

class LineMatcher {
 public:
  // `pattern` as the command line gave it; `caseInsensitive` for -i. A line
  // searched in windows is held `windowUnits` at a time.
  LineMatcher(TextView pattern, bool caseInsensitive, std::size_t windowUnits = kWindowUnits);

  // As many units as a read block of bytes holds.
  static constexpr std::size_t kWindowUnits = 64 << 10;

  // Whether the pattern compiled; answers for a pattern that did not are
  // no match. The search raises its error when it tests its first line,
  // whatever that line holds.
  bool Compiles() const { return engine_.Compiles(); }
  void RaisePatternError() const { engine_.RaisePatternError(); }

  // Whether there is a prefilter; without one every screening says AskEngine
  // and blocks must be gone through line by line.
  bool Screens() const { return required_ != nullptr; }

  // The prefilter's answer for one whole line: as text, or as bytes whose
  // ASCII bytes are its ASCII characters (see common/byte_shortcuts.h).
  template <typename Char>
  Screening Screen(std::basic_string_view<Char> line) const {
    if (required_ && !required_->OccursIn(line)) return Screening::NoMatch;
    return ScreenCandidate(line);
  }

  // Candidates in a block of lines, when Screens(): the offset at or after
  // `from` where the next line that may match holds what every match
  // requires, or npos when no further line may match. Calls for one block
  // go forward; StartBlock begins the next block.
  void StartBlock() { required_->NewText(); }
  template <typename Char>
  std::size_t NextCandidate(std::basic_string_view<Char> lines, std::size_t from) {
    return required_->FindIn(lines, from);
  }
  // The answer for a candidate line: Match or AskEngine.
  Screening ScreenCandidate(std::string_view line) const {
    return patternIsLiteral_ && line.size() <= PatternMatcher::kReach ? Screening::Match : Screening::AskEngine;
  }
  Screening ScreenCandidate(TextView line) const {
    // The engine refuses to search text with an unpaired surrogate: no
    // match, which the literal alone cannot tell.
    return patternIsLiteral_ && line.size() <= PatternMatcher::kReach && IsWellFormedUtf16(line)
               ? Screening::Match
               : Screening::AskEngine;
  }

  // The engine's answer: whether the pattern has a match in `line` (folded
  // first under -i).
  bool Matches(TextView line, PatternMatcher::Utf16 validity);

  // Whether a line can be handed to the engine in parts, held a window at a
  // time (line_windows.h), with the answer Matches gives for the whole line;
  // where not, the engine needs every line whole. The parts of one line go
  // to AddToWindows (folded here under -i) between BeginWindows and
  // EndWindows.
  bool SearchesInWindows() const { return windows_ != nullptr; }
  void BeginWindows(PatternMatcher::Utf16 validity) { windows_->Begin(validity); }
  LineWindows::Outcome AddToWindows(TextView units);
  bool EndWindows() { return windows_->End(); }

  // For a line looked at in parts, when Screens(): whether what every match
  // requires occurs in `part`, and how far an occurrence reaches (see
  // RequiredTextScanner::Reach).
  template <typename Char>
  bool RequiredOccursIn(std::basic_string_view<Char> part) const {
    return required_->OccursIn(part);
  }
  std::size_t RequiredReach() const { return required_->Reach(); }
  // Whether the pattern is its required literal and nothing else: a line of
  // at most PatternMatcher::kReach units that holds it has a match. The engine
  // resets its count of steps at every place where it starts a match, so a
  // literal pattern never reaches its match limit: the literal found is the
  // match in every line the engine takes at all.
  bool PatternIsLiteral() const { return patternIsLiteral_; }

 private:
  const bool caseInsensitive_;
  PatternMatcher engine_;
  // Finds what every match contains, when the pattern allows saying so.
  std::unique_ptr<RequiredTextScanner> required_;
  // The pattern is its required literal and nothing else.
  bool patternIsLiteral_ = false;
  Text folded_;  // the folded line under -i, kept to reuse its storage
  std::unique_ptr<LineWindows> windows_;
};

}  // namespace tarnwick
