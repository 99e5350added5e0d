// A line given in parts, cut into runs that each decode alone exactly as they
// decode within the whole line, so that a line can be written, measured or
// searched part by part. The units after the last place where a part stops
// decoding alone (a character cut by the part's end, a run of lead bytes, a
// high surrogate) wait for the part that follows.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "search/unit_text.h"

namespace tarnwick {

template <typename Char>
class PartDecoder {
 public:
  using View = std::basic_string_view<Char>;

  explicit PartDecoder(UnitText<Char> text) : text_(std::move(text)) {}

  const UnitText<Char>& Units() const { return text_; }

  // Hands `emit` the runs that `part` completes, each once.
  template <typename Emit>
  void Add(View part, Emit&& emit) {
    if (part.empty()) return;
    if (!waiting_.empty()) {
      // The waiting units decode alone nowhere but at their start, so each
      // new unit's end is the only place to look; they come to rest within
      // the part's first few units, except in a run of lead bytes.
      std::size_t taken = 0;
      bool atRest = false;
      while (taken < part.size() && !atRest) {
        waiting_.push_back(part[taken++]);
        atRest = text_.DecodesAloneTo(View(waiting_), waiting_.size() - 1) == waiting_.size();
      }
      if (!atRest) return;
      emit(View(waiting_));
      waiting_.clear();
      part.remove_prefix(taken);
    }
    const std::size_t atRest = text_.DecodesAloneTo(part);
    if (atRest > 0) emit(part.substr(0, atRest));
    waiting_.assign(part.substr(atRest));
  }

  // At the line's end: the units still waiting, which decode as the line's
  // end decodes them.
  template <typename Emit>
  void Finish(Emit&& emit) {
    if (!waiting_.empty()) emit(View(waiting_));
    waiting_.clear();
  }

 private:
  UnitText<Char> text_;
  std::basic_string<Char> waiting_;
};

}  // namespace tarnwick
