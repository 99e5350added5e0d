#include "search/line_windows.h"

#include <pcre.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace tarnwick {

namespace {

// The characters the engine takes for newlines (any Unicode newline), all
// one unit long.
bool IsNewlineUnit(char16_t unit) {
  switch (unit) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u'\u0085':
    case u'\u2028':
    case u'\u2029': return true;
    default: return false;
  }
}

// The first place at or after `from` (not the line's start) that the engine
// tries when it moves on to it, for a pattern whose every match starts at
// the line's start or after a newline character: the engine skips the places
// between without trying them, and past a CR that an LF follows. A search
// from a start offset tries the offset itself whatever it is; so a window's
// search starts where the whole line's would have moved on to.
std::size_t NextPlaceAfterNewline(TextView window, std::size_t from) {
  std::size_t at = from;
  while (at < window.size() && !IsNewlineUnit(window[at - 1])) {
    ++at;
    if (at < window.size() && IsLowSurrogate(window[at])) ++at;
  }
  if (at < window.size() && window[at - 1] == u'\r' && window[at] == u'\n') ++at;
  return at;
}

// Where the places begin that a window ending in `window`'s last unit does
// not decide, besides its end: when it ends with a newline character, $ and
// \Z hold before that newline (before CR LF) without the engine saying that
// it looked at the end, but only from a search that started there.
std::size_t UndecidedFrom(TextView window) {
  const std::size_t end = window.size();
  if (end == 0 || !IsNewlineUnit(window[end - 1])) return end;
  if (window[end - 1] == u'\n' && end >= 2 && window[end - 2] == u'\r') return end - 2;
  return end - 1;
}

// See PlacesToPassOver.
constexpr std::size_t kLongestHeldRun = 4096;

bool IsEngineError(int code) { return code < 0 && code != PCRE_ERROR_NOMATCH && code != PCRE_ERROR_PARTIAL; }

}  // namespace

bool LineWindows::CanSearchInWindows(PatternMatcher& matcher) {
  return ReadPatternForWindows(matcher).has_value();
}

LineWindows::LineWindows(PatternMatcher& matcher, std::size_t windowUnits)
    : matcher_(matcher),
      pattern_(ReadPatternForWindows(matcher).value()),
      windowUnits_(std::max<std::size_t>(windowUnits, 1)),
      lead_(pattern_.anchored || pattern_.startsAfterNewlines ? std::nullopt
                                                              : ReadMatchLead(matcher.Pattern())) {
  if (!lead_) return;
  std::string literal;
  for (const char16_t unit : lead_->literal) literal.push_back(static_cast<char>(unit));
  leadLiteral_ = std::make_unique<LiteralScanner>(std::vector<std::string>{std::move(literal)}, false);
}

void LineWindows::Begin(PatternMatcher::Utf16 validity) {
  checkUtf16_ = validity == PatternMatcher::Utf16::Unchecked;
  utf16_ = UnitText<char16_t>();
  answer_ = Outcome::NeedMore;
  matchAwaitsEnd_ = false;
  passing_ = lead_.has_value();
  held_.clear();
  liveEnd_ = 0;
  buffer_.clear();
  bufferStart_ = 0;
  searchFrom_ = 0;
  needed_ = windowUnits_;
}

LineWindows::Outcome LineWindows::Add(TextView units) {
  if (answer_ != Outcome::NeedMore) return answer_;
  // An unpaired surrogate anywhere makes the engine refuse the whole line,
  // so the line is checked before anything in it is taken as a match.
  if (checkUtf16_) {
    utf16_.Count(units);
    if (!utf16_.WellFormedSoFar()) return Decide(Outcome::NoMatch);
  }
  if (matchAwaitsEnd_) return Outcome::NeedMore;
  if (!lead_) {
    std::size_t taken = 0;
    return Take(units, taken);
  }
  return AddPastLead(units);
}

LineWindows::Outcome LineWindows::AddPastLead(TextView units) {
  held_.append(units);
  std::size_t from = 0;       // held_ before it has gone to buffer_
  std::size_t triedFrom = 0;  // where the units that went to be tried begin
  for (;;) {
    if (passing_) {
      const TextView rest = TextView(held_).substr(from);
      const std::size_t passed = PlacesToPassOver(rest);
      PassOver(rest.substr(0, passed));
      from += passed;
      if (passing_) {
        held_.erase(0, from);
        return Outcome::NeedMore;
      }
      triedFrom = from;
    }
    std::size_t taken = 0;
    const Outcome outcome = Take(TextView(held_).substr(from), taken);
    from += taken;
    if (outcome != Outcome::NeedMore || matchAwaitsEnd_ || !passing_) {
      held_.clear();
      return outcome;
    }
    // Every place up to the literal's occurrence is decided: the units not
    // tried yet go back to be passed over up to the next one. They are the
    // last ones taken from held_, unless some came with an earlier call.
    const std::size_t untried = buffer_.size() - searchFrom_;
    if (untried <= from - triedFrom) {
      from -= untried;
    } else {
      held_.replace(0, from, TextView(buffer_).substr(searchFrom_));
      from = 0;
    }
    buffer_.resize(searchFrom_);
  }
}

std::size_t LineWindows::PlacesToPassOver(TextView held) {
  const MatchLead& lead = *lead_;
  leadLiteral_->NewText();
  const std::size_t found = leadLiteral_->FindIn(held, 0);
  // Without the literal, its last units but one may begin it.
  std::size_t start = found != TextView::npos ? found
                                              : held.size() - std::min(held.size(), lead.literal.size() - 1);
  while (start > 0 && lead.InRun(held[start - 1])) --start;
  passing_ = found == TextView::npos;
  // The held units follow the buffer's in the line; places up to the
  // occurrence are tried.
  if (!passing_) liveEnd_ = bufferStart_ + buffer_.size() + found;
  // A long run is neither passed over nor held. Every such run holds one of
  // the units looked at here, as they are half as far apart as it is long.
  constexpr std::size_t kStride = kLongestPassedRun / 2;
  for (std::size_t at = 0; at < held.size() && at <= start + kStride; at += kStride) {
    if (!lead.InRun(held[at])) continue;
    std::size_t first = at;
    while (first > 0 && lead.InRun(held[first - 1])) --first;
    std::size_t end = at;
    while (end < held.size() && lead.InRun(held[end])) ++end;
    if (end - first >= kLongestPassedRun && first <= start) {
      start = first;
      passing_ = false;
      liveEnd_ = std::numeric_limits<std::uint64_t>::max();
      break;
    }
  }
  // A run held while the literal may still follow it is looked at again
  // with every part: past kLongestHeldRun units its places are tried
  // instead, so that small parts cost no more than large ones.
  if (passing_ && held.size() - start > kLongestHeldRun) {
    passing_ = false;
    liveEnd_ = std::numeric_limits<std::uint64_t>::max();
  }
  // The first place tried is a character's start and not after a CR, which
  // the engine passes over with the LF after it.
  if (start > 0 && (IsHighSurrogate(held[start - 1]) || held[start - 1] == u'\r')) --start;
  return start;
}

void LineWindows::PassOver(TextView units) {
  const std::size_t context = pattern_.contextUnits + 1;
  if (units.size() > context) {
    bufferStart_ += buffer_.size() + (units.size() - context);
    buffer_.clear();
    units.remove_prefix(units.size() - context);
  }
  buffer_.append(units);
  std::size_t erased = buffer_.size() > pattern_.contextUnits ? buffer_.size() - pattern_.contextUnits : 0;
  if (erased > 0 && IsLowSurrogate(buffer_[erased])) --erased;
  buffer_.erase(0, erased);
  bufferStart_ += erased;
  searchFrom_ = buffer_.size();
}

LineWindows::Outcome LineWindows::Take(TextView units, std::size_t& taken) {
  const std::size_t given = units.size();
  while (!units.empty()) {
    // Held whole, the window reaches as far as the engine takes: the line
    // goes on past that, and the attempt that needs the window cannot be
    // made.
    if (buffer_.size() >= PatternMatcher::kReach) return Decide(Outcome::NoMatch);
    const std::size_t held = buffer_.size() - searchFrom_;
    std::size_t take = held < needed_ ? needed_ - held : 1;
    take = std::min({take, units.size(), PatternMatcher::kReach - buffer_.size()});
    buffer_.append(units.substr(0, take));
    units.remove_prefix(take);
    const std::size_t end = UsableEnd();
    if (end > searchFrom_ && (end - searchFrom_ >= needed_ || buffer_.size() >= PatternMatcher::kReach)) {
      const Outcome outcome = Search(Last::No);
      if (outcome != Outcome::NeedMore || matchAwaitsEnd_) return outcome;
      // Past the place where the literal occurs, the next places to try are
      // before its next occurrence.
      if (lead_ && bufferStart_ + searchFrom_ > liveEnd_) {
        passing_ = true;
        taken = given - units.size();
        return Outcome::NeedMore;
      }
    }
  }
  taken = given;
  return Outcome::NeedMore;
}

bool LineWindows::End() {
  if (answer_ != Outcome::NeedMore) return answer_ == Outcome::Match;
  if (checkUtf16_ && !utf16_.WellFormed()) return Decide(Outcome::NoMatch) == Outcome::Match;
  // The literal that every match holds is nowhere in the rest of the line,
  // and every place before it is decided.
  if (passing_ && !matchAwaitsEnd_) return Decide(Outcome::NoMatch) == Outcome::Match;
  if (!matchAwaitsEnd_) Search(Last::Yes);
  if (matchAwaitsEnd_) answer_ = Outcome::Match;
  return answer_ == Outcome::Match;
}

LineWindows::Outcome LineWindows::Search(Last last) {
  const std::size_t end = last == Last::Yes ? buffer_.size() : UsableEnd();
  const TextView window(buffer_.data(), end);
  std::size_t from = searchFrom_;
  if (pattern_.startsAfterNewlines && bufferStart_ + from > 0) from = NextPlaceAfterNewline(window, from);
  if (last == Last::No && from == end) {
    RestartAt(from, end);
    return Outcome::NeedMore;
  }
  // Every place before the window's start was tried: it is not the line's
  // start for ^.
  int options = PCRE_NOTEMPTY | PCRE_NO_UTF16_CHECK | (bufferStart_ > 0 ? PCRE_NOTBOL : 0);
  if (last == Last::Yes) {
    // The window ends where the line does: the search is the whole line's
    // from this place on.
    const int code = matcher_.Search(window, static_cast<int>(from), options);
    return Decide(code > 0 ? Outcome::Match : Outcome::NoMatch);
  }
  options |= PCRE_PARTIAL_HARD;
  const int code = matcher_.Search(window, static_cast<int>(from), options);
  const std::array<int, 300>& offsets = matcher_.Offsets();
  const std::size_t undecided = std::max(from, UndecidedFrom(window));

  if (code >= 0) {
    // A match whose search started before the undecided places (its start
    // said at most the reach of \K in a lookbehind before that) ends the
    // whole line's search too, also where the engine returns 0 for a match
    // with more groups than its offsets hold, which HasMatch takes for no
    // match.
    const std::size_t latestStart = static_cast<std::size_t>(offsets[0]) + pattern_.matchStartReachUnits;
    if (latestStart >= undecided) {
      Widen(end);
      return Outcome::NeedMore;
    }
    // The whole line's search would first look for the required character
    // where the line ends near the place it tries, and may not find it (see
    // PatternInWindows::hasRequiredCharacter): the match is the line's once
    // the line is known to go on far enough, else the last window decides.
    // Searched again in a longer window, the place finds the same match.
    const std::size_t certainWithin = latestStart + kRequiredCharacterRange;
    if (code > 0 && pattern_.hasRequiredCharacter && end < certainWithin) {
      needed_ = std::max(needed_, certainWithin - searchFrom_);
      return Outcome::NeedMore;
    }
    return Decide(code > 0 ? Outcome::Match : Outcome::NoMatch);
  }
  if (code == PCRE_ERROR_PARTIAL) {
    // Every place before the partial match's start has no match.
    RestartAt(std::min(static_cast<std::size_t>(offsets[2]), undecided), end);
    return Outcome::NeedMore;
  }
  if (code == PCRE_ERROR_NOMATCH) {
    if (!pattern_.anchored) {
      RestartAt(undecided, end);
      return Outcome::NeedMore;
    }
    // The one place there is: decided unless it is undecided.
    if (from < undecided) return Decide(Outcome::NoMatch);
    Widen(end);
    return Outcome::NeedMore;
  }
  if (LimitReachedAtDecidedPlace(window, from, undecided, options)) return Decide(Outcome::NoMatch);
  Widen(end);
  return Outcome::NeedMore;
}

bool LineWindows::LimitReachedAtDecidedPlace(TextView window, std::size_t from, std::size_t undecided,
                                             int options) {
  if (undecided <= from) return false;
  if (pattern_.anchored) return true;
  // The engine does not say at which place its search reached the limit.
  // But the places it tries from the first undecided one on are the same
  // when a search starts there, with the same results: a search from there
  // that reaches no limit clears them.
  const std::size_t probeFrom = pattern_.startsAfterNewlines ? NextPlaceAfterNewline(window, undecided)
                                                             : undecided;
  return !IsEngineError(matcher_.Search(window, static_cast<int>(probeFrom), options));
}

void LineWindows::RestartAt(std::size_t restart, std::size_t windowEnd) {
  // Twice what the window held from the restart, so that an attempt that
  // stays partial to the line's end reads each unit a bounded number of
  // times.
  needed_ = std::max(windowUnits_, 2 * (windowEnd - restart));
  std::size_t keep = restart >= pattern_.contextUnits ? restart - pattern_.contextUnits : 0;
  if (keep > 0 && IsLowSurrogate(buffer_[keep])) --keep;
  buffer_.erase(0, keep);
  bufferStart_ += keep;
  searchFrom_ = restart - keep;
}

void LineWindows::Widen(std::size_t windowEnd) {
  needed_ = std::max(windowUnits_, 2 * (windowEnd - searchFrom_));
}

std::size_t LineWindows::UsableEnd() const {
  std::size_t end = buffer_.size();
  if (end > searchFrom_ && IsHighSurrogate(buffer_[end - 1])) --end;
  while (end > searchFrom_ && buffer_[end - 1] == u'\r') --end;
  return end;
}

LineWindows::Outcome LineWindows::Decide(Outcome answer) {
  buffer_.clear();
  searchFrom_ = 0;
  if (answer == Outcome::Match && checkUtf16_) {
    matchAwaitsEnd_ = true;
    return Outcome::NeedMore;
  }
  answer_ = answer;
  return answer;
}

}  // namespace tarnwick
