#include "driver/required_literals.h"

#include <algorithm>

namespace tarnwick {

namespace {

constexpr std::size_t kMostAlternatives = 8;

bool IsAsciiAlnum(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsHexDigit(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

class Analysis {
 public:
  explicit Analysis(TextView pattern) : p_(pattern) {}

  std::optional<std::vector<std::string>> Run() {
    if (!Supported()) return std::nullopt;
    std::vector<std::string> alternatives;
    while (at_ < p_.size()) {
      const char16_t c = p_[at_];
      if (c == u'|') {
        EndRun();
        if (!TakeAlternative(alternatives)) return std::nullopt;
        ++at_;
      } else if (c == u'\\') {
        if (!Escape()) return std::nullopt;
      } else if (c == u'(') {
        if (!SkipGroup()) return std::nullopt;
        EndRun();
        SkipQuantifier();
      } else if (c == u'[') {
        if (!SkipClass()) return std::nullopt;
        EndRun();
        SkipQuantifier();
      } else if (c == u')' || c == u'*' || c == u'+' || c == u'?') {
        return std::nullopt;  // not where a well-formed pattern has them
      } else if (c == u'.' || c == u'^' || c == u'$') {
        EndRun();
        ++at_;
        SkipQuantifier();
      } else {
        ++at_;
        Literal(c);
      }
    }
    EndRun();
    if (!TakeAlternative(alternatives)) return std::nullopt;
    std::sort(alternatives.begin(), alternatives.end());
    alternatives.erase(std::unique(alternatives.begin(), alternatives.end()), alternatives.end());
    return alternatives;
  }

 private:
  // Constructs that change how the rest of the pattern reads, or whose extent
  // this analysis cannot tell, make it give up.
  bool Supported() const {
    for (std::size_t i = 0; i + 1 < p_.size(); ++i) {
      if (p_[i] == u'\\') {
        if (p_[i + 1] == u'Q') return false;
        ++i;
        continue;
      }
      if (p_[i] == u'(' && p_[i + 1] == u'*') return false;
      if (p_[i] == u'(' && p_[i + 1] == u'?') {
        if (i + 2 >= p_.size()) return false;
        const char16_t kind = p_[i + 2];
        // Groups that are only groups are fine; option settings, comments,
        // conditions and subroutine calls are not.
        if (kind != u':' && kind != u'=' && kind != u'!' && kind != u'<' && kind != u'>' &&
            kind != u'|' && kind != u'\'' && kind != u'P') {
          return false;
        }
      }
    }
    return true;
  }

  bool TakeAlternative(std::vector<std::string>& alternatives) {
    if (best_.empty() || alternatives.size() == kMostAlternatives) return false;
    alternatives.push_back(best_);
    best_.clear();
    return true;
  }

  void EndRun() {
    if (run_.size() > best_.size()) best_ = run_;
    run_.clear();
  }

  // A literal character, with the quantifier that may follow it.
  void Literal(char16_t c) {
    if (c >= 0x80) {
      EndRun();
      SkipQuantifier();
      return;
    }
    run_.push_back(static_cast<char>(c));
    switch (Quantifier()) {
      case Repeat::Once: break;
      case Repeat::AtLeastOnce:
        EndRun();
        break;
      case Repeat::MaybeNever:
        run_.pop_back();
        EndRun();
        break;
    }
  }

  enum class Repeat { Once, AtLeastOnce, MaybeNever };

  // Reads a quantifier at at_, if one stands there, with its lazy or
  // possessive suffix.
  Repeat Quantifier() {
    if (at_ >= p_.size()) return Repeat::Once;
    Repeat repeat;
    const char16_t c = p_[at_];
    if (c == u'*' || c == u'?') {
      repeat = Repeat::MaybeNever;
      ++at_;
    } else if (c == u'+') {
      repeat = Repeat::AtLeastOnce;
      ++at_;
    } else if (c == u'{') {
      // {n}, {n,} or {n,m}; anything else is a literal brace.
      std::size_t i = at_ + 1;
      std::size_t digits = 0;
      bool zeroMinimum = true;
      while (i < p_.size() && IsDigit(p_[i])) {
        if (p_[i] != u'0') zeroMinimum = false;
        ++i;
        ++digits;
      }
      if (digits == 0) return Repeat::Once;
      if (i < p_.size() && p_[i] == u',') {
        ++i;
        while (i < p_.size() && IsDigit(p_[i])) ++i;
      }
      if (i >= p_.size() || p_[i] != u'}') return Repeat::Once;
      at_ = i + 1;
      repeat = zeroMinimum ? Repeat::MaybeNever : Repeat::AtLeastOnce;
    } else {
      return Repeat::Once;
    }
    if (at_ < p_.size() && (p_[at_] == u'?' || p_[at_] == u'+')) ++at_;
    return repeat;
  }

  void SkipQuantifier() { Quantifier(); }

  // Skips a bracketed argument ({...}, <...>, '...') at at_, if one stands there.
  bool SkipBracketed() {
    if (at_ >= p_.size()) return true;
    char16_t close;
    switch (p_[at_]) {
      case u'{': close = u'}'; break;
      case u'<': close = u'>'; break;
      case u'\'': close = u'\''; break;
      default: return true;
    }
    const std::size_t end = p_.find(close, at_ + 1);
    if (end == TextView::npos) return false;
    at_ = end + 1;
    return true;
  }

  bool Escape() {
    if (at_ + 1 >= p_.size()) return false;
    const char16_t c = p_[at_ + 1];
    at_ += 2;
    if (!IsAsciiAlnum(c)) {
      Literal(c);
      return true;
    }
    // A letter or digit escape is a class, an assertion, a reference or a
    // character given by number: it breaks the literal. Its argument is
    // skipped so that none of it is read as literal text.
    EndRun();
    switch (c) {
      case u'x':
        if (at_ < p_.size() && p_[at_] == u'{') {
          if (!SkipBracketed()) return false;
        } else {
          for (int k = 0; k < 2 && at_ < p_.size() && IsHexDigit(p_[at_]); ++k) ++at_;
        }
        break;
      case u'o':
      case u'p':
      case u'P':
      case u'k':
      case u'N':
        if (at_ < p_.size() && (p_[at_] == u'{' || p_[at_] == u'<' || p_[at_] == u'\'')) {
          if (!SkipBracketed()) return false;
        } else if (c == u'p' || c == u'P') {
          ++at_;  // a one-letter property
        }
        break;
      case u'g':
        if (at_ < p_.size() && (p_[at_] == u'{' || p_[at_] == u'<' || p_[at_] == u'\'')) {
          if (!SkipBracketed()) return false;
        } else {
          if (at_ < p_.size() && (p_[at_] == u'-' || p_[at_] == u'+')) ++at_;
          while (at_ < p_.size() && IsDigit(p_[at_])) ++at_;
        }
        break;
      case u'c':
        ++at_;  // the control character's letter
        break;
      default:
        if (IsDigit(c)) {
          while (at_ < p_.size() && IsDigit(p_[at_])) ++at_;
        }
        break;
    }
    SkipQuantifier();
    return at_ <= p_.size();
  }

  // Skips a character class at at_, POSIX classes and escapes included.
  bool SkipClass() {
    std::size_t i = at_ + 1;
    if (i < p_.size() && p_[i] == u'^') ++i;
    if (i < p_.size() && p_[i] == u']') ++i;  // a leading ] is a member
    while (i < p_.size()) {
      const char16_t c = p_[i];
      if (c == u'\\') {
        i += 2;
      } else if (c == u'[' && i + 1 < p_.size() &&
                 (p_[i + 1] == u':' || p_[i + 1] == u'.' || p_[i + 1] == u'=')) {
        const char16_t kind = p_[i + 1];
        std::size_t end = i + 2;
        while (end + 1 < p_.size() && !(p_[end] == kind && p_[end + 1] == u']')) ++end;
        if (end + 1 >= p_.size()) return false;
        i = end + 2;
      } else if (c == u']') {
        at_ = i + 1;
        return true;
      } else {
        ++i;
      }
    }
    return false;
  }

  // Skips a group at at_ to its closing parenthesis.
  bool SkipGroup() {
    int depth = 0;
    std::size_t i = at_;
    while (i < p_.size()) {
      const char16_t c = p_[i];
      if (c == u'\\') {
        i += 2;
        continue;
      }
      if (c == u'[') {
        const std::size_t saved = at_;
        at_ = i;
        if (!SkipClass()) return false;
        i = at_;
        at_ = saved;
        continue;
      }
      if (c == u'(') ++depth;
      if (c == u')' && --depth == 0) {
        at_ = i + 1;
        return true;
      }
      ++i;
    }
    return false;
  }

  TextView p_;
  std::size_t at_ = 0;
  std::string run_;   // the literal being read
  std::string best_;  // the longest literal of this alternative so far
};

}  // namespace

std::optional<std::vector<std::string>> RequiredLiterals(TextView pattern) {
  return Analysis(pattern).Run();
}

}  // namespace tarnwick
