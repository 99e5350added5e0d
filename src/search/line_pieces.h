// A line that comes in parts, cut into pieces that decode alone exactly as
// they decode within the whole line, so that a line can be written or
// measured part by part.
//
// Of bytes, a piece ends where the decoder is at rest: the bytes after the
// last such point wait for the part that follows (a character cut by a part
// edge, or a run of lead bytes). Of UTF-16, only a surrogate pair encodes as
// more than its units do one by one, so a high surrogate at a part's end
// waits for the unit after it.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace tarnwick {

template <typename Char>
class LinePieces;

template <>
class LinePieces<char> {
 public:
  explicit LinePieces(platform::CodePage codePage) : codePage_(codePage) {}

  // Hands `emit` the pieces that `part` completes, each once.
  template <typename Emit>
  void Add(std::string_view part, Emit&& emit) {
    if (part.empty()) return;
    if (!waiting_.empty()) {
      // The waiting bytes are at rest nowhere but at their start, so each
      // new byte's end is the only place to look; they come to rest within
      // the part's first few bytes, except in a run of lead bytes.
      std::size_t taken = 0;
      bool atRest = false;
      while (taken < part.size() && !atRest) {
        waiting_.push_back(part[taken++]);
        atRest = PrefixAtRest(waiting_, waiting_.size() - 1) == waiting_.size();
      }
      if (!atRest) return;
      emit(std::string_view(waiting_));
      waiting_.clear();
      part.remove_prefix(taken);
    }
    const std::size_t atRest = PrefixAtRest(part);
    if (atRest > 0) emit(part.substr(0, atRest));
    waiting_.assign(part.substr(atRest));
  }

  // At the line's end: the bytes still waiting, which decode as the line's
  // end decodes them.
  template <typename Emit>
  void Finish(Emit&& emit) {
    if (!waiting_.empty()) emit(std::string_view(waiting_));
    waiting_.clear();
  }

  platform::CodePage CodePage() const { return codePage_; }

 private:
  // Every byte of a single-byte page is a character.
  std::size_t PrefixAtRest(std::string_view bytes, std::size_t from = 0) const {
    return codePage_ == platform::kUtf8CodePage ? platform::utf8::PrefixAtRest(bytes, from) : bytes.size();
  }

  platform::CodePage codePage_;
  std::string waiting_;
};

template <>
class LinePieces<char16_t> {
 public:
  explicit LinePieces(platform::CodePage) {}

  template <typename Emit>
  void Add(TextView part, Emit&& emit) {
    if (part.empty()) return;
    if (waiting_ != 0) {
      const char16_t pair[] = {waiting_, part.front()};
      const bool paired = IsLowSurrogate(part.front());
      emit(TextView(pair, paired ? 2 : 1));
      if (paired) part.remove_prefix(1);
      waiting_ = 0;
    }
    if (!part.empty() && IsHighSurrogate(part.back())) {
      waiting_ = part.back();
      part.remove_suffix(1);
    }
    if (!part.empty()) emit(part);
  }

  template <typename Emit>
  void Finish(Emit&& emit) {
    if (waiting_ != 0) emit(TextView(&waiting_, 1));
    waiting_ = 0;
  }

 private:
  char16_t waiting_ = 0;  // a high surrogate that ended the last part; 0 for none
};

}  // namespace tarnwick
