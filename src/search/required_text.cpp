#include "search/required_text.h"

#include <algorithm>
#include <optional>

#include "search/pattern_syntax.h"

namespace tarnwick {

namespace {

constexpr std::size_t kMostAlternatives = 8;

using pattern_syntax::IsAsciiAlnum;
using pattern_syntax::IsDigit;

using ClassSet = pattern_syntax::AsciiSet;

class Analysis {
 public:
  // The engine reads a pattern up to its first zero unit.
  explicit Analysis(TextView pattern) : p_(pattern.substr(0, pattern.find(u'\0'))) {}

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
        const std::optional<pattern_syntax::CharacterClass> read = pattern_syntax::ReadClass(p_, at_);
        if (!read) return std::nullopt;
        at_ = read->end;
        EndRun();
        ClassAtom(read->members);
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
  // Just past the escape or class that starts at `i`, read as the engine
  // reads it; nothing when it cannot be read with certainty.
  std::optional<std::size_t> PastEscapeOrClass(std::size_t i) const {
    if (p_[i] == u'\\') {
      const std::optional<pattern_syntax::Escape> escape = pattern_syntax::ReadEscape(p_, i, false);
      if (!escape) return std::nullopt;
      return escape->end;
    }
    const std::optional<pattern_syntax::CharacterClass> read = pattern_syntax::ReadClass(p_, i);
    if (!read) return std::nullopt;
    return read->end;
  }

  // Constructs that change how the rest of the pattern reads, or whose extent
  // this analysis cannot tell, make it give up.
  bool Supported() const {
    for (std::size_t i = 0; i < p_.size();) {
      const char16_t c = p_[i];
      if (c == u'\\' || c == u'[') {
        const std::optional<std::size_t> past = PastEscapeOrClass(i);
        if (!past) return false;
        i = *past;
        continue;
      }
      if (c == u'(' && i + 1 < p_.size() && p_[i + 1] == u'*') return false;
      if (c == u'(' && i + 1 < p_.size() && p_[i + 1] == u'?') {
        if (i + 2 >= p_.size()) return false;
        const char16_t kind = p_[i + 2];
        // Groups that are only groups are fine; option settings, comments,
        // conditions and subroutine calls are not.
        if (kind != u':' && kind != u'=' && kind != u'!' && kind != u'<' && kind != u'>' &&
            kind != u'|' && kind != u'\'' && kind != u'P') {
          return false;
        }
      }
      ++i;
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

 private:

  // A literal character, with the quantifier that may follow it.
  void Literal(char32_t c) {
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

  bool Escape() {
    const std::optional<pattern_syntax::Escape> escape = pattern_syntax::ReadEscape(p_, at_, false);
    if (!escape) return false;
    const char16_t letter = p_[at_ + 1];
    at_ = escape->end;
    // A backslash before anything but a letter or digit makes that character
    // literal.
    if (escape->kind == pattern_syntax::Escape::Kind::Character && !IsAsciiAlnum(letter)) {
      Literal(escape->character);
      return true;
    }
    // A letter or digit escape is a class, an assertion, a reference or a
    // character given by number: it breaks the literal.
    EndRun();
    if (escape->kind == pattern_syntax::Escape::Kind::AsciiClass) {
      ClassAtom(escape->members);
      return true;
    }
    EndClassRun();
    SkipQuantifier();
    return true;
  }

  // Skips a group at at_ to its closing parenthesis.
  bool SkipGroup() {
    int depth = 0;
    std::size_t i = at_;
    while (i < p_.size()) {
      const char16_t c = p_[i];
      if (c == u'\\' || c == u'[') {
        const std::optional<std::size_t> past = PastEscapeOrClass(i);
        if (!past) return false;
        i = *past;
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
