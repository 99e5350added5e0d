#include "search/required_text.h"

#include <algorithm>
#include <optional>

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

using ClassSet = std::bitset<128>;

ClassSet Range(char first, char last) {
  ClassSet set;
  for (int c = first; c <= last; ++c) set.set(static_cast<std::size_t>(c));
  return set;
}

// The ASCII-only classes of the escapes \d, \w and \s: with the C locale's
// tables and no Unicode properties no character above 127 belongs to them.
std::optional<ClassSet> EscapeClass(char16_t letter) {
  switch (letter) {
    case u'd': return Range('0', '9');
    case u'w': return Range('0', '9') | Range('a', 'z') | Range('A', 'Z') | Range('_', '_');
    case u's': return Range('\t', '\r') | Range(' ', ' ');
    default: return std::nullopt;
  }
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
        ++alternatives_;
        EndRun();
        EndClassRun();
        if (!TakeAlternative(alternatives)) return std::nullopt;
        ++at_;
      } else if (c == u'\\') {
        if (!Escape()) return std::nullopt;
      } else if (c == u'(') {
        if (!SkipGroup()) return std::nullopt;
        EndRun();
        ClassAtom(std::nullopt);
      } else if (c == u'[') {
        const std::size_t start = at_;
        if (!SkipClass()) return std::nullopt;
        EndRun();
        ClassAtom(SimpleClass(p_.substr(start + 1, at_ - start - 2)));
      } else if (c == u')' || c == u'*' || c == u'+' || c == u'?') {
        return std::nullopt;  // not where a well-formed pattern has them
      } else if (c == u'.' || c == u'^' || c == u'$') {
        EndRun();
        ++at_;
        ClassAtom(std::nullopt);
      } else {
        ++at_;
        Literal(c);
      }
    }
    EndRun();
    EndClassRun();
    readWhole_ = true;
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

 public:
  // The longest run of one class that every match holds, over the whole
  // pattern; only meaningful when it has a single alternative.
  const ClassSet& ClassMembers() const { return bestClass_; }
  std::size_t ClassRunLength() const { return readWhole_ && alternatives_ == 1 ? bestClassRun_ : 0; }

 private:
  void EndClassRun() {
    if (classRun_ > bestClassRun_) {
      bestClassRun_ = classRun_;
      bestClass_ = class_;
    }
    classRun_ = 0;
  }

  // An atom that matches one character of `members` (or of an unknown set),
  // with the quantifier after it. Runs of atoms of the same class add up.
  void ClassAtom(std::optional<ClassSet> members) {
    const std::size_t least = LeastRepeat();
    if (!members || least == 0) {
      EndClassRun();
      return;
    }
    if (classRun_ > 0 && *members != class_) EndClassRun();
    class_ = *members;
    // However the atoms repeat, each adds at least its least count to a
    // run of adjacent characters of the class.
    classRun_ += least;
  }

  // The least number of times the quantifier at at_ (if any) repeats its atom.
  std::size_t LeastRepeat() {
    const std::size_t before = at_;
    const Repeat repeat = Quantifier();
    if (repeat == Repeat::MaybeNever) return 0;
    if (at_ > before && p_[before] == u'{') {
      std::size_t least = 0;
      for (std::size_t i = before + 1; i < p_.size() && IsDigit(p_[i]); ++i) {
        least = std::min<std::size_t>(least * 10 + (p_[i] - u'0'), 1000);
      }
      return least;
    }
    return 1;
  }

  // The members of a class written [...] when they are ASCII characters,
  // ranges of them and \d, \w, \s only; nothing for any other class.
  static std::optional<ClassSet> SimpleClass(TextView body) {
    ClassSet set;
    if (body.empty() || body[0] == u'^') return std::nullopt;
    for (std::size_t i = 0; i < body.size(); ++i) {
      char16_t c = body[i];
      if (c == u'[') return std::nullopt;  // POSIX classes
      if (c == u'\\') {
        if (i + 1 >= body.size()) return std::nullopt;
        c = body[++i];
        if (IsAsciiAlnum(c)) {
          const std::optional<ClassSet> escape = EscapeClass(c);
          if (!escape) return std::nullopt;
          set |= *escape;
          continue;
        }
      }
      if (c >= 0x80) return std::nullopt;
      if (i + 2 < body.size() && body[i + 1] == u'-' && body[i + 2] != u'\\') {
        const char16_t last = body[i + 2];
        if (last >= 0x80 || last < c) return std::nullopt;
        set |= Range(static_cast<char>(c), static_cast<char>(last));
        i += 2;
        continue;
      }
      set.set(c);
    }
    return set;
  }

 private:

  // A literal character, with the quantifier that may follow it.
  void Literal(char16_t c) {
    EndClassRun();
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
    if (const std::optional<ClassSet> members = EscapeClass(c)) {
      ClassAtom(members);
      return true;
    }
    EndClassRun();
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
  std::size_t alternatives_ = 1;
  bool readWhole_ = false;      // the whole pattern was read, nothing given up
  ClassSet class_;              // the class of the run being read
  std::size_t classRun_ = 0;    // how many characters of it every match holds in a row
  ClassSet bestClass_;
  std::size_t bestClassRun_ = 0;
  std::string run_;   // the literal being read
  std::string best_;  // the longest literal of this alternative so far
};

}  // namespace

// Characters that stand for themselves wherever they are in a pattern (the
// pattern is never compiled in extended mode, so # and space are literal).
bool IsPlainLiteral(TextView pattern) {
  static constexpr std::u16string_view kPlain = u" _-,;:'\"<>=!@%&~/#]}`";
  return !pattern.empty() && std::all_of(pattern.begin(), pattern.end(), [](char16_t c) {
    return IsAsciiAlnum(c) || kPlain.find(c) != std::u16string_view::npos;
  });
}

RequiredText RequiredInEveryMatch(TextView pattern, bool caseFolded) {
  Analysis analysis(pattern);
  const std::optional<std::vector<std::string>> literals = analysis.Run();
  RequiredText required;
  std::size_t shortest = 0;
  if (literals) {
    shortest = literals->front().size();
    for (const std::string& literal : *literals) shortest = std::min(shortest, literal.size());
  }
  ClassSet members = analysis.ClassMembers();
  std::size_t run = analysis.ClassRunLength();
  // Lines never hold CR or LF, so neither can stand in a run.
  members.reset('\r');
  members.reset('\n');
  if (members.none()) run = 0;
  if (caseFolded) {
    for (char c = 'a'; c <= 'z'; ++c) {
      if (members.test(static_cast<std::size_t>(c))) members.set(static_cast<std::size_t>(c - 32));
    }
  }
  // A literal of three or more bytes is the sharper filter; a run of a small
  // class (digits) or of two or more characters beats a short literal.
  const bool classIsSharp = run >= 2 || (run == 1 && members.count() <= 16);
  if (literals && (shortest >= 3 || !classIsSharp)) {
    required.literals = *literals;
    required.patternIsLiteral = literals->size() == 1 && IsPlainLiteral(pattern);
  } else if (run > 0 && classIsSharp) {
    required.classMembers = members;
    required.classRunLength = run;
  }
  return required;
}

}  // namespace tarnwick
