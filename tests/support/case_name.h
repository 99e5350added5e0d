// Names of the cases of a parameterised table, made from what the case
// holds, so that ctest and --gtest_filter list a case by its content rather
// than by its place in the table: `CaseName({u"a.txt", u"*.txt"})` is
// `a_dot_txt__star_dot_txt`. Letters and digits stay, every other character
// is spelled as a word, a run of four or more of one character is counted,
// and the parts are joined by a double underscore. A name past 100
// characters is cut and ends in a hash of the whole, so that it stays unique.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

// One part of a case: bytes, or UTF-16 text.
class CasePart {
 public:
  // Implicit, so that a table names its fields as they are.
  CasePart(std::string_view bytes) {
    for (const char c : bytes) characters_.push_back(static_cast<unsigned char>(c) | kByte);
  }
  CasePart(const char* bytes) : CasePart(std::string_view(bytes)) {}
  CasePart(const std::string& bytes) : CasePart(std::string_view(bytes)) {}
  CasePart(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t unit = text[i];
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
          text[i + 1] < 0xE000) {
        characters_.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
        ++i;
      } else {
        characters_.push_back(unit);
      }
    }
  }
  CasePart(const char16_t* text) : CasePart(std::u16string_view(text)) {}
  CasePart(const std::u16string& text) : CasePart(std::u16string_view(text)) {}
  CasePart(std::size_t number) : CasePart(std::to_string(number)) {}
  CasePart(int number) : CasePart(std::to_string(number)) {}
  CasePart(bool yes) : CasePart(yes ? "yes" : "no") {}

  // The words of this part, joined by single underscores.
  std::string Spelled() const {
    std::vector<std::string> words;
    std::string letters;  // letters and digits not yet made a word
    auto flush = [&] {
      if (!letters.empty()) words.push_back(std::move(letters));
      letters.clear();
    };
    for (std::size_t i = 0; i < characters_.size();) {
      std::size_t run = 1;
      while (i + run < characters_.size() && characters_[i + run] == characters_[i]) ++run;
      const bool byte = (characters_[i] & kByte) != 0;
      const char32_t value = characters_[i] & ~kByte;
      const bool letter = value < 0x80 && IsLetterOrDigit(static_cast<char>(value));
      if (letter && run < 4) {
        letters.append(run, static_cast<char>(value));
      } else {
        flush();
        words.push_back(letter ? std::string(1, static_cast<char>(value)) : Word(value, byte));
        if (run < 4) {
          for (std::size_t k = 1; k < run; ++k) words.push_back(words.back());
        } else {
          words.push_back("times" + std::to_string(run));
        }
      }
      i += run;
    }
    flush();
    if (words.empty()) return "empty";
    std::string spelled;
    for (const std::string& word : words) spelled += (spelled.empty() ? "" : "_") + word;
    return spelled;
  }

 private:
  // Marks a byte, which is spelled as one even where it is not ASCII.
  static constexpr char32_t kByte = 0x80000000;

  static bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }

  static std::string Word(char32_t c, bool byte) {
    static const char* const kPunctuation[] = {
        "sp",   "bang",  "quote", "hash", "dollar", "percent", "amp", "apos", "open", "close", "star",
        "plus", "comma", "dash",  "dot",  "slash",  "",        "",    "",     "",     "",      "",
        "",     "",      "",      "",     "colon",  "semi",    "lt",  "eq",   "gt",   "query", "at"};
    if (c >= 0x20 && c <= 0x40 && *kPunctuation[c - 0x20] != '\0') return kPunctuation[c - 0x20];
    switch (c) {
      case '\0': return "nul";
      case '\t': return "tab";
      case '\n': return "lf";
      case '\v': return "vt";
      case '\f': return "ff";
      case '\r': return "cr";
      case '[': return "lbracket";
      case '\\': return "bs";
      case ']': return "rbracket";
      case '^': return "caret";
      case '_': return "underscore";
      case '`': return "backtick";
      case '{': return "lbrace";
      case '|': return "bar";
      case '}': return "rbrace";
      case '~': return "tilde";
      default: break;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, byte ? "x%02X" : "u%04X", static_cast<unsigned>(c));
    return hex;
  }

  std::vector<char32_t> characters_;
};

inline std::string CaseName(std::initializer_list<CasePart> parts) {
  std::string name;
  for (const CasePart& part : parts) name += (name.empty() ? "" : "__") + part.Spelled();
  constexpr std::size_t kLongest = 100;
  if (name.size() <= kLongest) return name;
  std::uint32_t hash = 2166136261U;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%08X", static_cast<unsigned>(hash));
  return name.substr(0, kLongest - 9) + suffix;
}

}  // namespace tarnwick::testing
