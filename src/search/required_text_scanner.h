// Finds where the text that every match requires occurs in raw line bytes
// (or in a line of UTF-16 text): one of a few ASCII literals, or a run of
// characters of an ASCII class.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"
#include "search/required_text.h"

namespace tarnwick {

class RequiredTextScanner {
 public:
  // A scanner for `required`, or nothing when nothing is required.
  // `ignoreCase`: letters of the line may stand in either case.
  static std::unique_ptr<RequiredTextScanner> For(const RequiredText& required, bool ignoreCase);

  virtual ~RequiredTextScanner() = default;

  // The first position at or after `from` where the required text starts,
  // or npos. Searches of one text must go forward; NewText starts another.
  virtual std::size_t FindIn(std::string_view text, std::size_t from) = 0;
  virtual std::size_t FindIn(TextView text, std::size_t from) = 0;
  virtual void NewText() {}

  // The length of the longest text a find stands for: an occurrence that
  // straddles two parts of a line lies within this many less one units on
  // either side of the cut.
  virtual std::size_t Reach() const = 0;

  // Whether the required text occurs in one line.
  virtual bool OccursIn(std::string_view line) const = 0;
  virtual bool OccursIn(TextView line) const = 0;
};

// Literals: it looks for a literal's rarest byte with memchr and checks the
// rest around it, which makes a rare literal cost little more than reading
// the bytes.
class LiteralScanner final : public RequiredTextScanner {
 public:
  // `literals` are ASCII; under `ignoreCase` they are in lower case and match
  // either case of every letter.
  LiteralScanner(std::vector<std::string> literals, bool ignoreCase);

  std::size_t FindIn(std::string_view text, std::size_t from) override;
  std::size_t FindIn(TextView text, std::size_t from) override;
  void NewText() override;
  std::size_t Reach() const override;
  bool OccursIn(TextView line) const override;
  bool OccursIn(std::string_view line) const override;

 private:
  struct Needle {
    std::string literal;
    std::size_t anchor;   // index of the rarest byte
    bool anchorIsCommon;  // even the rarest byte is common in text
    std::size_t next;     // its first place at or after the last search's start
    bool searched;        // whether `next` was found in the current text
  };

  template <typename Char>
  std::size_t FindNeedle(std::basic_string_view<Char> text, std::size_t from, const Needle& needle) const;
  template <typename Char>
  std::size_t FindFirst(std::basic_string_view<Char> text, std::size_t from);

  std::vector<Needle> needles_;
  bool ignoreCase_;
};

// A run of at least a given length of bytes from an ASCII class.
class ClassRunScanner final : public RequiredTextScanner {
 public:
  ClassRunScanner(const std::bitset<128>& members, std::size_t length);

  std::size_t FindIn(std::string_view text, std::size_t from) override;
  std::size_t FindIn(TextView text, std::size_t from) override;
  std::size_t Reach() const override { return length_; }
  bool OccursIn(std::string_view line) const override;
  bool OccursIn(TextView line) const override;

 private:
  template <typename Char>
  std::size_t FindRun(std::basic_string_view<Char> text, std::size_t from) const;

  bool members_[256] = {};
  std::size_t length_;
};

}  // namespace tarnwick
