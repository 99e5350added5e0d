#include "search/required_text.h"

#include <algorithm>
#include <optional>

#include "search/pattern_reader.h"
#include "search/pcre_internals.h"

namespace tarnwick {

namespace {

constexpr std::size_t kMostAlternatives = 8;

using pattern_reader::AsciiSet;
using pattern_reader::PatternToken;
using Kind = PatternToken::Kind;

// Reads the top level of the pattern's tokens: a literal is a run of ASCII
// characters that each stand once; a group is skipped whole and breaks it.
class Analysis {
 public:
  explicit Analysis(const pattern_reader::PatternTokens& read) : read_(read), tokens_(read.tokens) {}

  std::optional<std::vector<std::string>> Run() {
    if (!Supported()) return std::nullopt;
    std::vector<std::string> alternatives;
    while (at_ < tokens_.size()) {
      const PatternToken& token = tokens_[at_++];
      switch (token.kind) {
        case Kind::Alternative:
          ++alternatives_;
          EndRun();
          EndClassRun();
          if (!TakeAlternative(alternatives)) return std::nullopt;
          break;
        case Kind::Character: Literal(token.character); break;
        case Kind::Escape:
          // A character given by a letter or number, an assertion, a
          // reference or a class of unknown members: it breaks both runs.
          EndRun();
          EndClassRun();
          LeastRepeat();
          break;
        case Kind::Class:
          EndRun();
          ClassAtom(token.members);
          break;
        case Kind::GroupOpening:
          if (!SkipGroup()) return std::nullopt;
          EndRun();
          ClassAtom(std::nullopt);
          break;
        case Kind::AnyCharacter:
        case Kind::Circumflex:
        case Kind::Dollar:
          EndRun();
          ClassAtom(std::nullopt);
          break;
        case Kind::GroupClosing:
        case Kind::Quantifier:
        case Kind::OptionSetting:
        case Kind::Verb: return std::nullopt;  // not where a well-formed pattern has them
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

  // The longest run of one class that every match holds, over the whole
  // pattern; only meaningful when it has a single alternative.
  const AsciiSet& ClassMembers() const { return bestClass_; }
  std::size_t ClassRunLength() const { return readWhole_ && alternatives_ == 1 ? bestClassRun_ : 0; }

 private:
  // Whatever changes how the rest of the pattern matches or reads, or what
  // this analysis does not follow, makes it give up: option settings,
  // verbs, and what the tokens read only roughly (comments, conditions,
  // subroutine calls, \Q...\E).
  bool Supported() const {
    if (!read_.Certain()) return false;
    return std::none_of(tokens_.begin(), tokens_.end(), [](const PatternToken& token) {
      return token.kind == Kind::OptionSetting || token.kind == Kind::Verb ||
             (token.kind == Kind::GroupOpening && token.group == pattern_reader::Group::WithOptions);
    });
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

  void EndClassRun() {
    if (classRun_ > bestClassRun_) {
      bestClassRun_ = classRun_;
      bestClass_ = class_;
    }
    classRun_ = 0;
  }

  // The least number of times the quantifier at at_, if one stands there,
  // repeats the atom before it; the quantifier is taken.
  std::size_t LeastRepeat() {
    if (at_ >= tokens_.size() || tokens_[at_].kind != Kind::Quantifier) return 1;
    return tokens_[at_++].least;
  }

  // An atom that matches one character of `members` (or of an unknown set),
  // with the quantifier after it. Runs of atoms of the same class add up.
  void ClassAtom(std::optional<AsciiSet> members) {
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

  // A literal character, with the quantifier that may follow it: once, it
  // adds to the literal; repeated, it ends it; maybe never, it is not part
  // of it.
  void Literal(char32_t c) {
    EndClassRun();
    if (c >= 0x80) {
      EndRun();
      LeastRepeat();
      return;
    }
    run_.push_back(static_cast<char>(c));
    const bool quantified = at_ < tokens_.size() && tokens_[at_].kind == Kind::Quantifier;
    const std::size_t least = LeastRepeat();
    if (least == 0) run_.pop_back();
    if (quantified) EndRun();
  }

  // Skips the group whose opening was just taken, to just past its closing.
  bool SkipGroup() {
    int depth = 1;
    for (; at_ < tokens_.size(); ++at_) {
      if (tokens_[at_].kind == Kind::GroupOpening) ++depth;
      if (tokens_[at_].kind == Kind::GroupClosing && --depth == 0) {
        ++at_;
        return true;
      }
    }
    return false;
  }

  const pattern_reader::PatternTokens& read_;
  const std::vector<PatternToken>& tokens_;
  std::size_t at_ = 0;
  std::size_t alternatives_ = 1;
  bool readWhole_ = false;    // the whole pattern was read, nothing given up
  AsciiSet class_;            // the class of the run being read
  std::size_t classRun_ = 0;  // how many characters of it every match holds in a row
  AsciiSet bestClass_;
  std::size_t bestClassRun_ = 0;
  std::string run_;   // the literal being read
  std::string best_;  // the longest literal of this alternative so far
};

// Characters that stand for themselves wherever they are in a pattern (the
// pattern is never compiled in extended mode, so # and space are literal):
// the whole pattern is such tokens, one unit each.
bool IsPlainLiteral(TextView pattern, const pattern_reader::PatternTokens& read) {
  static constexpr std::u16string_view kPlain = u" _-,;:'\"<>=!@%&~/#]}`";
  const auto plain = [&](const PatternToken& token) {
    return token.kind == Kind::Character && token.end == token.begin + 1 &&
           (pattern_reader::IsAsciiAlnum(pattern[token.begin]) ||
            kPlain.find(pattern[token.begin]) != std::u16string_view::npos);
  };
  return !read.tokens.empty() && read.Certain() && read.tokens.back().end == pattern.size() &&
         std::all_of(read.tokens.begin(), read.tokens.end(), plain);
}

}  // namespace

RequiredText RequiredInEveryMatch(TextView pattern, bool caseFolded) {
  const pattern_reader::PatternTokens read = pattern_reader::ReadPattern(pattern);
  Analysis analysis(read);
  const std::optional<std::vector<std::string>> literals = analysis.Run();
  RequiredText required;
  std::size_t shortest = 0;
  if (literals) {
    shortest = literals->front().size();
    for (const std::string& literal : *literals) shortest = std::min(shortest, literal.size());
  }
  AsciiSet members = analysis.ClassMembers();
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
    // That the literal alone answers rests on how the engine counts its
    // match limit (pcre_internals.h).
    required.patternIsLiteral = literals->size() == 1 && IsPlainLiteral(pattern, read) &&
                                pcre_internals::EngineIsTheOneReadFrom();
  } else if (run > 0 && classIsSharp) {
    required.classMembers = members;
    required.classRunLength = run;
  }
  return required;
}

}  // namespace tarnwick
