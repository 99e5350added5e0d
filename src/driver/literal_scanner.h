// Finds where any of a few ASCII literals occurs in raw line bytes, letter
// case ignored or not. It looks for the literal's rarest byte with memchr and
// checks the rest around it, which is what makes a rare literal cost little
// more than reading the bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace tarnwick {

class LiteralScanner {
 public:
  // `literals` are ASCII; under `ignoreCase` they are in lower case and match
  // either case of every letter.
  LiteralScanner(std::vector<std::string> literals, bool ignoreCase);

  // The first position at or after `from` where a literal starts, or npos.
  // Searches of one text must go forward: positions found earlier are kept.
  std::size_t FindIn(std::string_view text, std::size_t from);
  // Forgets the positions kept for the previous text.
  void NewText();

  // Whether any literal occurs in a line of UTF-16 text.
  bool OccursIn(TextView line) const;
  // Whether any literal occurs in a line of bytes.
  bool OccursIn(std::string_view line) const;

 private:
  struct Needle {
    std::string literal;
    std::size_t anchor;      // index of the rarest byte
    std::size_t next;  // its first place at or after the last search's start
    bool searched;     // whether `next` was found in the current text
  };

  std::size_t FindNeedle(std::string_view text, std::size_t from, const Needle& needle) const;
  bool Equal(const char* at, const std::string& literal) const;

  std::vector<Needle> needles_;
  bool ignoreCase_;
};

}  // namespace tarnwick
