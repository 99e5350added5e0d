#include "search/match_lead.h"

namespace tarnwick {

namespace {

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool IsAsciiAlnum(char16_t c) { return IsAsciiDigit(c) || IsAsciiLetter(c); }
bool IsPrintableAscii(char16_t c) { return c >= 0x20 && c < 0x7F; }
// The characters that mean something outside a class.
bool IsMetacharacter(char16_t c) {
  switch (c) {
    case u'\\': case u'^': case u'$': case u'.': case u'[': case u'|': case u'(': case u')': case u'?':
    case u'*': case u'+': case u'{':
      return true;
    default:
      return false;
  }
}
bool IsQuantifierStart(char16_t c) { return c == u'*' || c == u'+' || c == u'?' || c == u'{'; }

void AddDigits(std::bitset<128>& set) {
  for (char16_t c = u'0'; c <= u'9'; ++c) set.set(c);
}
void AddWordCharacters(std::bitset<128>& set) {
  AddDigits(set);
  for (char16_t c = u'a'; c <= u'z'; ++c) set.set(c);
  for (char16_t c = u'A'; c <= u'Z'; ++c) set.set(c);
  set.set(u'_');
}

class Reader {
 public:
  explicit Reader(TextView pattern) : pattern_(pattern) {}

  std::optional<MatchLead> Read() {
    MatchLead lead;
    if (!ReadRun(lead.runClass)) return std::nullopt;
    if (!ReadLiteral(lead.literal)) return std::nullopt;
    if (lead.InRun(lead.literal[0])) return std::nullopt;
    if (!RestHasNoTopLevelAlternative()) return std::nullopt;
    return lead;
  }

 private:
  char16_t At(std::size_t at) const { return at < pattern_.size() ? pattern_[at] : u'\0'; }

  // A class with its quantifier, or nothing; false where the start is
  // something else that is not a literal either.
  bool ReadRun(std::bitset<128>& set) {
    if (At(0) == u'[') {
      if (!ReadBracketClass(set)) return false;
    } else if (At(0) == u'\\' && (At(1) == u'd' || At(1) == u'w')) {
      if (At(1) == u'd') AddDigits(set); else AddWordCharacters(set);
      at_ = 2;
    } else {
      return true;
    }
    return ReadQuantifier();
  }

  bool ReadBracketClass(std::bitset<128>& set) {
    std::size_t at = 1;
    // A negated class holds what is not ASCII; a ] first is a literal.
    if (At(at) == u'^' || At(at) == u']') return false;
    while (at < pattern_.size() && pattern_[at] != u']') {
      const char16_t c = pattern_[at];
      if (c == u'\\') {
        const char16_t escaped = At(at + 1);
        if (escaped == u'd') {
          AddDigits(set);
        } else if (escaped == u'w') {
          AddWordCharacters(set);
        } else if (IsPrintableAscii(escaped) && !IsAsciiAlnum(escaped) && escaped != u' ') {
          set.set(escaped);
        } else {
          return false;
        }
        at += 2;
        continue;
      }
      if (!IsPrintableAscii(c) || c == u'[') return false;
      if (At(at + 1) == u'-' && At(at + 2) != u']') {
        const char16_t last = At(at + 2);
        if (!IsPrintableAscii(last) || last == u'\\' || last == u'[' || last < c) return false;
        for (char16_t in = c; in <= last; ++in) set.set(in);
        at += 3;
        continue;
      }
      set.set(c);
      ++at;
    }
    if (at >= pattern_.size() || set.none()) return false;
    at_ = at + 1;
    return true;
  }

  // None, or one of * + ? {m} {m,} {m,n}, lazy or possessive.
  bool ReadQuantifier() {
    const char16_t c = At(at_);
    if (c == u'*' || c == u'+' || c == u'?') {
      ++at_;
    } else if (c == u'{') {
      std::size_t at = at_ + 1;
      const std::size_t digits = at;
      while (IsAsciiDigit(At(at))) ++at;
      if (at == digits) return false;
      if (At(at) == u',') {
        ++at;
        while (IsAsciiDigit(At(at))) ++at;
      }
      if (At(at) != u'}') return false;
      at_ = at + 1;
    } else {
      return true;
    }
    if (At(at_) == u'?' || At(at_) == u'+') ++at_;
    return true;
  }

  // The literal after the run: at least one character.
  bool ReadLiteral(Text& literal) {
    for (;;) {
      const char16_t c = At(at_);
      if (c == u'\\') {
        const char16_t escaped = At(at_ + 1);
        if (!IsPrintableAscii(escaped) || IsAsciiAlnum(escaped)) break;
        literal.push_back(escaped);
        at_ += 2;
      } else if (IsPrintableAscii(c) && !IsMetacharacter(c)) {
        literal.push_back(c);
        ++at_;
      } else {
        break;
      }
    }
    // A quantifier after the literal applies to its last character.
    if (IsQuantifierStart(At(at_)) && !literal.empty()) literal.pop_back();
    return !literal.empty();
  }

  bool RestHasNoTopLevelAlternative() const {
    int depth = 0;
    for (std::size_t at = at_; at < pattern_.size(); ++at) {
      switch (pattern_[at]) {
        case u'\\':
          if (At(at + 1) == u'Q') return false;
          ++at;
          break;
        case u'[':
          at = ClassEnd(at);
          if (at >= pattern_.size()) return false;
          break;
        case u'(':
          // Option settings, comments and verbs, as well as named groups,
          // are left to the engine.
          if (At(at + 1) == u'*') return false;
          if (At(at + 1) == u'?' && (IsAsciiLetter(At(at + 2)) || At(at + 2) == u'-' || At(at + 2) == u'#' ||
                                     At(at + 2) == u'^' || At(at + 2) == u'\'')) {
            return false;
          }
          ++depth;
          break;
        case u')':
          if (--depth < 0) return false;
          break;
        case u'|':
          if (depth == 0) return false;
          break;
        default:
          break;
      }
    }
    return depth == 0;
  }

  // The index of the ] that ends the class opened at `open`, or past the end.
  std::size_t ClassEnd(std::size_t open) const {
    std::size_t at = open + 1;
    if (At(at) == u'^') ++at;
    if (At(at) == u']') ++at;
    while (at < pattern_.size() && pattern_[at] != u']') {
      if (pattern_[at] == u'\\') {
        at += 2;
      } else if (pattern_[at] == u'[' && At(at + 1) == u':') {
        const std::size_t close = pattern_.find(u":]", at + 2);
        if (close == TextView::npos) return pattern_.size();
        at = close + 2;
      } else {
        ++at;
      }
    }
    return at;
  }

  TextView pattern_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<MatchLead> ReadMatchLead(TextView pattern) { return Reader(pattern).Read(); }

}  // namespace tarnwick
