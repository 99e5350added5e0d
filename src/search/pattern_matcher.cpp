#include "search/pattern_matcher.h"

#include <pcre.h>

#include <algorithm>
#include <limits>
#include <string>

#include "common/errors.h"
#include "platform/platform.h"

namespace tarnwick {

namespace {

// The engine's default recursion limit; a smaller stack lowers it.
constexpr unsigned long kDefaultRecursionLimit = 10'000'000;

// The stack that one level of the engine's recursion takes: the engine tells
// it when asked with these sentinel values (as a negative number).
unsigned long EngineFrameSize() {
  static const unsigned long frameSize = [] {
    const int answer = pcre16_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    // An engine that does not recurse on the stack answers otherwise; a
    // generous guess keeps the limit safe.
    return answer < 0 ? static_cast<unsigned long>(-static_cast<long>(answer)) : 2048UL;
  }();
  return frameSize;
}

// The stack that the frames above the engine may take on any thread of the
// run: the run's own calls down to the search of a line, and a worker's. They
// take some tens of kilobytes; the rest is margin.
constexpr std::size_t kStackAboveEngine = std::size_t{1} << 20;

// As many levels as fit in half the run's stack, less what the frames above
// the engine take: the other half covers levels that take more than the
// engine's own measure, and what the engine calls from its deepest level (the
// allocator among them). Every thread of the run has a stack of that size, so
// that a line's answer never depends on which thread searched it. A search
// that would go deeper ends with the engine's recursion-limit error, which
// counts as no match, exactly as a search that reached the default limit
// does; it never runs out of stack, which nothing would survive: on a thread
// with less room than the run's stack (one the run did not plan, a test's),
// the room left here bounds it.
unsigned long RecursionLimit() {
  const std::size_t runStack = platform::RunStackSize();
  const std::size_t usable = runStack > kStackAboveEngine ? runStack - kStackAboveEngine : 0;
  const unsigned long planned = usable / 2 / EngineFrameSize();
  const unsigned long fitting = platform::StackRoomLeft() / 2 / EngineFrameSize();
  return std::min(std::max(std::min(planned, fitting), 1UL), kDefaultRecursionLimit);
}

}  // namespace

PatternMatcher::PatternMatcher(Text pattern) : pattern_(std::move(pattern)) {
  if (pattern_.empty()) return;
  // Default tables: those of the "C" locale, where only ASCII characters are
  // letters, digits or spaces.
  compiled_ = pcre16_compile(reinterpret_cast<PCRE_SPTR16>(pattern_.c_str()), PCRE_UTF16 | PCRE_NEWLINE_ANY,
                             &compileMessage_, &compileErrorOffset_, nullptr);
}

PatternMatcher::~PatternMatcher() {
  if (compiled_ != nullptr) pcre16_free(compiled_);
}

void PatternMatcher::RaiseCompileError() const {
  if (pattern_.empty()) {
    Raise(ErrorKind::ERegularExpressionError, u"A regular expression specified in RegEx is required");
  }
  Raise(ErrorKind::ERegularExpressionError, u"Error in regular expression at offset " +
                                                AsciiText(std::to_string(compileErrorOffset_)) + u": " +
                                                AsciiText(compileMessage_ != nullptr ? compileMessage_ : ""));
}

int PatternMatcher::Search(TextView text, int start, int options) {
  if (compiled_ == nullptr) return PCRE_ERROR_NULL;
  if (text.size() > kReach) return PCRE_ERROR_BADLENGTH;
  // Only the recursion limit is set: the match limit stays at its default, and
  // nothing is studied or compiled to machine code, either of which would
  // change which lines reach the engine's limits.
  pcre16_extra limits{};
  limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
  limits.match_limit_recursion = RecursionLimit();
  return pcre16_exec(compiled_, &limits, reinterpret_cast<PCRE_SPTR16>(text.data()),
                     static_cast<int>(text.size()), start, options, offsets_.data(),
                     static_cast<int>(offsets_.size()));
}

bool PatternMatcher::HasMatch(TextView text, Utf16 validity) {
  const int options = validity == Utf16::WellFormed ? PCRE_NOTEMPTY | PCRE_NO_UTF16_CHECK : PCRE_NOTEMPTY;
  return Search(text, 0, options) > 0;
}

}  // namespace tarnwick
