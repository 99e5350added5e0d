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

// As many levels as fit in half the stack left here: the other half covers
// levels that take more than the engine's own measure, and what the engine
// calls from its deepest level (the allocator among them). A search that
// would go deeper ends with the engine's recursion-limit error, which counts
// as no match, exactly as a search that reached the default limit does; it
// never runs out of stack, which nothing would survive.
unsigned long RecursionLimit() {
  const unsigned long fitting = platform::StackRoomLeft() / 2 / EngineFrameSize();
  return std::min(std::max(fitting, 1UL), kDefaultRecursionLimit);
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
    Raise(ErrorKind::ERegularExpressionError,
          u"A regular expression specified in RegEx is required");
  }
  Raise(ErrorKind::ERegularExpressionError,
        u"Error in regular expression at offset " + AsciiText(std::to_string(compileErrorOffset_)) + u": " +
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
