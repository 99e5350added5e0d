// Whether the pattern has a match in one line that arrives in parts, holding
// only a window of it: the answer PatternMatcher::HasMatch gives for the
// whole line, found with the engine's partial matching.
//
// The engine searches a window of the line. Its end is not the line's end, and
// partial matching makes every search path that reaches it say so. A complete
// match is then the line's match; "no match" moves on to the next window,
// keeping the context that lookbehind, \b and the newline checks need
// before the next place to try; a partial match keeps the text from the place
// where it started and waits for a window twice as long, so that a match
// attempt that runs to the end of a long line costs linear time. Each place
// is thus searched as on the whole line, the engine's limits included (it
// counts them per place). An attempt that runs to the line's end (a greedy
// .* does, before it turns back) holds the rest of the line, as the whole
// line's search needs it too.
//
// Some places at a window's end are not decided by that window, because the
// engine decides them there without saying that it reached the end: the end
// itself (a search starting there has looked at nothing, and a partial match
// needs at least one character looked at), and, when the window ends with a
// newline character, the place before it (before CR LF: $ and \Z hold there
// as before a newline that ends the subject). A match, a "no match" or an
// engine limit that may come from those places is not taken: they are
// searched again in a later window (line_windows.cpp tells how each result
// is told apart).
//
// Windows end on character boundaries, and never right after a CR: the
// engine takes CR LF as one newline, and a repeated \R that takes a CR at
// the end of the subject does not say that it reached it. Lines split at CR
// hold none.
//
// Where every match begins with a run of one class and a literal
// (match_lead.h), only the places in a run of the class that ends at an
// occurrence of the literal (and the occurrence's own place) can begin a
// match: the others are passed over without the engine, as they hold no
// match and reach no limit of the engine. They are still looked at, as
// context and for the check of UTF-16.
//
// Lines longer than the engine's reach (PatternMatcher::kReach) are searched
// too, in windows; where one match attempt would need more of such a line at
// once than that, the answer is "no match", as for the engine's other limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/text.h"
#include "search/match_lead.h"
#include "search/pattern_in_windows.h"
#include "search/pattern_matcher.h"
#include "search/required_text_scanner.h"
#include "search/unit_text.h"

namespace tarnwick {

class LineWindows {
 public:
  // Whether lines can be searched in windows with the same answers as
  // HasMatch on the whole line. Where not, the caller holds each line whole
  // and asks HasMatch. Compiles the pattern; never raises.
  static bool CanSearchInWindows(PatternMatcher& matcher);

  // `matcher` must be one that CanSearchInWindows accepts, and outlive this.
  // `windowUnits`: how many units beyond its start a window holds at least
  // (more while a partial match grows).
  LineWindows(PatternMatcher& matcher, std::size_t windowUnits);

  enum class Outcome {
    NeedMore,  // no answer yet: hand on the line's next part, or End()
    Match,     // the line has a match: the rest of the line is not needed
    NoMatch,   // it has none, whatever follows
  };

  // Starts a line. `validity` as for HasMatch: an Unchecked line that holds
  // an unpaired surrogate has no match, so a match found in it is reported
  // only by End(), once the whole line was seen.
  void Begin(PatternMatcher::Utf16 validity = PatternMatcher::Utf16::Unchecked);
  // The line's next units (folded by the caller under -i, as HasMatch's line
  // would be), of any length; a part may end inside a surrogate pair. Once
  // the answer is Match or NoMatch it stays so, and further parts are only
  // looked at for unpaired surrogates where a match waits for End().
  Outcome Add(TextView units);
  // The line's end: the answer.
  bool End();

 private:
  // Whether `window` (the buffer up to a usable end) is searched as the
  // line's last one.
  enum class Last { No, Yes };

  // The line's next units, their places tried; `taken` tells how many were
  // taken before the places past the literal's occurrence were to be passed
  // over again.
  Outcome Take(TextView units, std::size_t& taken);
  // The line's next units, for a pattern with a lead.
  Outcome AddPastLead(TextView units);
  // Of a pattern with a lead, before the next place to try is known: how
  // many of the units `held` (which follow the buffer's) hold no place to
  // try; passing_ says whether the next place to try is still unknown.
  std::size_t PlacesToPassOver(TextView held);
  // Units of the line whose places are not tried, kept as context.
  void PassOver(TextView units);
  Outcome Search(Last last);
  // After a search of `window` from `from` that reached an engine limit:
  // whether the place that reached it is one the window decides, so that
  // the whole line's search ends there with no match too.
  bool LimitReachedAtDecidedPlace(TextView window, std::size_t from, std::size_t undecided, int options);
  // After a search with no answer: search again from `restart` (a place in
  // the buffer), keeping the context before it.
  void RestartAt(std::size_t restart, std::size_t windowEnd);
  // After a search whose answer cannot be taken: the same search in a window
  // twice as long.
  void Widen(std::size_t windowEnd);
  // Where the window may end: the buffer's end, moved back before a high
  // surrogate or a CR.
  std::size_t UsableEnd() const;
  Outcome Decide(Outcome answer);

  PatternMatcher& matcher_;
  const PatternInWindows pattern_;
  const std::size_t windowUnits_;
  // What every match begins with, where the pattern says so.
  const std::optional<MatchLead> lead_;
  // Finds its literal by the literal's rarest unit, many units at a time:
  // on a long line passed over, finding it is most of the cost.
  std::unique_ptr<LiteralScanner> leadLiteral_;

  bool checkUtf16_ = true;
  UnitText<char16_t> utf16_;  // the line so far, where it is checked
  Outcome answer_ = Outcome::NeedMore;
  bool matchAwaitsEnd_ = false;  // a match found in an Unchecked line
  // The first place to try is not known yet: the units after those passed
  // over wait in held_.
  bool passing_ = false;
  Text held_;
  // The line offset of the occurrence of the literal whose run is being
  // tried: places past it are passed over again up to the next one.
  std::uint64_t liveEnd_ = 0;

  // The held part of the line: units from line offset `bufferStart_`.
  Text buffer_;
  std::uint64_t bufferStart_ = 0;
  // The next place to try, as an index into buffer_; every place before it
  // has no match. At least pattern_.contextUnits from the buffer's start,
  // or all there is of the line before it.
  std::size_t searchFrom_ = 0;
  // How many units from searchFrom_ the next window holds at least.
  std::size_t needed_ = 0;
};

}  // namespace tarnwick
