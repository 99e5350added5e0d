#include "search/pattern_reader.h"

#include <algorithm>
#include <string_view>

namespace tarnwick::pattern_reader {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

bool IsOctalDigit(char32_t c) { return c >= u'0' && c <= u'7'; }
bool IsHexDigit(char32_t c) { return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

int HexValue(char32_t c) {
  if (IsDigit(c)) return static_cast<int>(c - u'0');
  if (c >= u'a' && c <= u'f') return static_cast<int>(c - u'a' + 10);
  return static_cast<int>(c - u'A' + 10);
}

// The unit at `i`, or 0 past the end: the engine reads a pattern up to a
// terminating zero, so the end reads as one.
char32_t UnitAt(TextView pattern, std::size_t i) { return i < pattern.size() ? pattern[i] : 0; }

// The character at `i`, a surrogate pair taken whole; `next` is set past it.
char32_t CharacterAt(TextView pattern, std::size_t i, std::size_t& next) {
  const char32_t c = UnitAt(pattern, i);
  if (c >= 0xD800 && c <= 0xDBFF) {
    const char32_t trail = UnitAt(pattern, i + 1);
    if (trail >= 0xDC00 && trail <= 0xDFFF) {
      next = i + 2;
      return 0x10000 + ((c - 0xD800) << 10) + (trail - 0xDC00);
    }
  }
  next = i + 1;
  return c;
}

// Just past the first `close` at or after `from`.
std::optional<std::size_t> PastClosing(TextView pattern, std::size_t from, char16_t close) {
  const std::size_t at = pattern.find(close, from);
  if (at == TextView::npos) return std::nullopt;
  return at + 1;
}

AsciiSet Range(char32_t first, char32_t last) {
  AsciiSet set;
  for (char32_t c = first; c <= last; ++c) set.set(c);
  return set;
}

// \d, \w, \s with the "C" locale's tables and no Unicode properties.
AsciiSet ClassOfEscape(char32_t letter) {
  switch (letter) {
    case u'd': return Range(u'0', u'9');
    case u'w': return Range(u'0', u'9') | Range(u'a', u'z') | Range(u'A', u'Z') | Range(u'_', u'_');
    default: return Range(u'\t', u'\r') | Range(u' ', u' ');
  }
}

Escape CharacterEscape(char32_t character, std::size_t end) {
  return Escape{Escape::Kind::Character, end, character, {}};
}

Escape OtherEscape(std::size_t end) { return Escape{Escape::Kind::Other, end, 0, {}}; }

// \x{h...}, \o{o...}: digits of the base up to the closing brace; the engine
// rejects an empty or unclosed one, a value past the last code point and a
// surrogate.
std::optional<Escape> BracedNumber(TextView pattern, std::size_t open, bool hex) {
  std::size_t at = open + 1;
  char32_t value = 0;
  std::size_t digits = 0;
  for (;; ++at, ++digits) {
    const char32_t c = UnitAt(pattern, at);
    if (!(hex ? IsHexDigit(c) : IsOctalDigit(c))) break;
    value = value * (hex ? 16 : 8) + static_cast<char32_t>(hex ? HexValue(c) : static_cast<int>(c - u'0'));
    if (value > kLastCodePoint) return std::nullopt;
  }
  if (digits == 0 || UnitAt(pattern, at) != u'}' || IsSurrogate(value)) return std::nullopt;
  return CharacterEscape(value, at + 1);
}

// Up to `most` digits of the base after `at`, starting from `value`.
Escape ShortNumber(TextView pattern, std::size_t at, char32_t value, int most, bool hex) {
  for (int taken = 0; taken < most; ++taken, ++at) {
    const char32_t c = UnitAt(pattern, at);
    if (!(hex ? IsHexDigit(c) : IsOctalDigit(c))) break;
    value = value * (hex ? 16 : 8) + static_cast<char32_t>(hex ? HexValue(c) : static_cast<int>(c - u'0'));
  }
  return CharacterEscape(value, at);
}

// A reference or subroutine call by name or number in <...>, '...' or {...}.
std::optional<Escape> BracketedReference(TextView pattern, std::size_t open) {
  const char32_t c = UnitAt(pattern, open);
  const char16_t close = c == u'<' ? u'>' : c == u'{' ? u'}' : u'\'';
  const std::optional<std::size_t> end = PastClosing(pattern, open + 1, close);
  if (!end) return std::nullopt;
  return OtherEscape(*end);
}

// The POSIX class [:name:] (or [.x.], [=x=]) whose [ stands at `at`: the
// index of its terminating ':' (or '.', '='), as the engine recognises one.
std::optional<std::size_t> PosixClassTerminator(TextView pattern, std::size_t at) {
  const char32_t terminator = UnitAt(pattern, at + 1);
  if (terminator != u':' && terminator != u'.' && terminator != u'=') return std::nullopt;
  for (std::size_t i = at + 2; i < pattern.size(); ++i) {
    const char32_t c = pattern[i];
    const char32_t next = UnitAt(pattern, i + 1);
    if (c == u'\\' && (next == u']' || next == u'\\')) {
      ++i;
    } else if ((c == u'[' && next == terminator) || c == u']') {
      return std::nullopt;
    } else if (c == terminator && next == u']') {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<Escape> ReadEscape(TextView pattern, std::size_t at, bool inClass) {
  if (at + 1 >= pattern.size()) return std::nullopt;
  std::size_t next = 0;
  const char32_t c = CharacterAt(pattern, at + 1, next);
  if (!IsAsciiAlnum(c)) return CharacterEscape(c, next);
  switch (c) {
    case u'd':
    case u'w':
    case u's': return Escape{Escape::Kind::AsciiClass, next, 0, ClassOfEscape(c)};
    // Inside a class \b is the backspace character; outside, an assertion.
    case u'b': return inClass ? CharacterEscape(0x08, next) : OtherEscape(next);
    case u'a': return CharacterEscape(0x07, next);
    case u'e': return CharacterEscape(0x1B, next);
    case u'f': return CharacterEscape(0x0C, next);
    case u'n': return CharacterEscape(0x0A, next);
    case u'r': return CharacterEscape(0x0D, next);
    case u't': return CharacterEscape(0x09, next);
    case u'x':
      if (UnitAt(pattern, next) == u'{') return BracedNumber(pattern, next, true);
      return ShortNumber(pattern, next, 0, 2, true);
    case u'o':
      if (UnitAt(pattern, next) != u'{') return std::nullopt;
      return BracedNumber(pattern, next, false);
    case u'0': return ShortNumber(pattern, next, 0, 2, false);
    case u'1':
    case u'2':
    case u'3':
    case u'4':
    case u'5':
    case u'6':
    case u'7':
    case u'8':
    case u'9':
      if (!inClass) {
        // A back reference, or an octal character followed by literal
        // digits, depending on the groups before it. Taken whole either way:
        // the analysis needs neither, only where the digits end.
        while (IsDigit(UnitAt(pattern, next))) ++next;
        return OtherEscape(next);
      }
      if (c >= u'8') return CharacterEscape(c, next);
      return ShortNumber(pattern, next, c - u'0', 2, false);
    case u'c': {
      char32_t control = UnitAt(pattern, next);
      if (next >= pattern.size() || control > 127) return std::nullopt;
      if (control >= u'a' && control <= u'z') control -= 32;
      return CharacterEscape(control ^ 0x40, next + 1);
    }
    case u'p':
    case u'P':
      if (UnitAt(pattern, next) == u'{') {
        const std::optional<std::size_t> end = PastClosing(pattern, next + 1, u'}');
        if (!end) return std::nullopt;
        return OtherEscape(*end);
      }
      if (next >= pattern.size()) return std::nullopt;
      return OtherEscape(next + 1);
    case u'D':
    case u'W':
    case u'S':
    case u'h':
    case u'H':
    case u'v':
    case u'V': return OtherEscape(next);
    // \Q starts quoting; a lone \E is no item at all, so that a quantifier
    // after it repeats the item before it.
    case u'Q':
    case u'E': return std::nullopt;
    case u'u':
    case u'U':
    case u'l':
    case u'L': return std::nullopt;
    case u'N':
      // Not allowed in a class; outside, a following {n,m} is a quantifier.
      if (inClass) return std::nullopt;
      return OtherEscape(next);
    case u'g':
      if (inClass) return CharacterEscape(c, next);
      if (const char32_t open = UnitAt(pattern, next); open == u'<' || open == u'\'' || open == u'{') {
        return BracketedReference(pattern, next);
      }
      if (UnitAt(pattern, next) == u'-') ++next;
      if (!IsDigit(UnitAt(pattern, next))) return std::nullopt;
      while (IsDigit(UnitAt(pattern, next))) ++next;
      return OtherEscape(next);
    case u'k':
      if (inClass) return CharacterEscape(c, next);
      if (const char32_t open = UnitAt(pattern, next); open == u'<' || open == u'\'' || open == u'{') {
        return BracketedReference(pattern, next);
      }
      return std::nullopt;
    default:
      // Assertions (\A \B \G \K \Z \z), \C, \R, \X and letters without a
      // meaning: inside a class each is its own letter.
      return inClass ? CharacterEscape(c, next) : OtherEscape(next);
  }
}

std::optional<CharacterClass> ReadClass(TextView pattern, std::size_t at) {
  // [[:<:]] and [[:>:]] are word boundaries, not classes.
  const TextView rest = pattern.substr(at + 1);
  if (rest.starts_with(u"[:<:]]") || rest.starts_with(u"[:>:]]")) return CharacterClass{at + 7, std::nullopt};
  // A POSIX class outside brackets is an error.
  if (PosixClassTerminator(pattern, at)) return std::nullopt;

  std::size_t i = at + 1;
  bool known = true;
  if (UnitAt(pattern, i) == u'^') {
    known = false;
    ++i;
  }
  AsciiSet members;
  const auto add = [&](char32_t first, char32_t last) {
    if (last >= 0x80) {
      known = false;
    } else {
      members |= Range(first, last);
    }
  };
  // The first member may be ']' itself.
  bool first = true;
  while (first || UnitAt(pattern, i) != u']') {
    first = false;
    if (i >= pattern.size()) return std::nullopt;
    if (pattern[i] == u'[') {
      if (const std::optional<std::size_t> terminator = PosixClassTerminator(pattern, i)) {
        known = false;
        i = *terminator + 2;
        continue;
      }
    }
    char32_t from = 0;
    std::size_t next = 0;
    if (pattern[i] == u'\\') {
      const std::optional<Escape> escape = ReadEscape(pattern, i, true);
      if (!escape) return std::nullopt;
      if (escape->kind != Escape::Kind::Character) {
        // A class escape: never the start of a range.
        if (escape->kind == Escape::Kind::AsciiClass) {
          members |= escape->members;
        } else {
          known = false;
        }
        i = escape->end;
        continue;
      }
      from = escape->character;
      next = escape->end;
    } else {
      from = CharacterAt(pattern, i, next);
    }
    // A '-' after a character makes a range, unless the class ends after it.
    if (UnitAt(pattern, next) != u'-' || UnitAt(pattern, next + 1) == u']') {
      add(from, from);
      i = next;
      continue;
    }
    const std::size_t lastAt = next + 1;
    if (lastAt >= pattern.size()) return std::nullopt;
    char32_t to = 0;
    if (pattern[lastAt] == u'\\') {
      const std::optional<Escape> escape = ReadEscape(pattern, lastAt, true);
      // A class escape or a POSIX class cannot end a range: the engine rejects it.
      if (!escape || escape->kind != Escape::Kind::Character) return std::nullopt;
      to = escape->character;
      i = escape->end;
    } else {
      if (pattern[lastAt] == u'[' && PosixClassTerminator(pattern, lastAt)) return std::nullopt;
      to = CharacterAt(pattern, lastAt, i);
    }
    if (to < from) return std::nullopt;
    add(from, to);
  }
  return CharacterClass{i + 1, known ? std::optional<AsciiSet>(members) : std::nullopt};
}

namespace {

bool IsWordCharacter(char16_t c) { return IsAsciiAlnum(c) || c == u'_'; }

bool IsOptionLetter(char16_t c) {
  switch (c) {
    case u'i':
    case u'm':
    case u's':
    case u'x':
    case u'U':
    case u'X':
    case u'J':
    case u'-': return true;
    default: return false;
  }
}

// A verb's name as it stands in (*NAME) without an argument.
bool IsVerbNameUnit(char16_t c) { return IsWordCharacter(c) || c == u'='; }

class Reader {
 public:
  explicit Reader(TextView pattern) : p_(pattern) {}

  enum class Reading { Certain, Rough };

  PatternTokens Read(Reading reading) {
    PatternTokens read;
    bool rough = reading == Reading::Rough;
    while (!rough && at_ < p_.size()) rough = !ReadCertain(read.tokens);
    read.roughFrom = read.tokens.size();
    while (at_ < p_.size()) ReadRough(read.tokens);
    return read;
  }

 private:
  PatternToken Token(PatternToken::Kind kind, std::size_t end) const {
    PatternToken token;
    token.kind = kind;
    token.begin = at_;
    token.end = end;
    return token;
  }

  void Push(std::vector<PatternToken>& tokens, PatternToken token) {
    at_ = token.end;
    tokens.push_back(token);
  }

  // The token at at_, read with certainty; false where the rest must be
  // read roughly: nothing is read when at_ itself cannot be read so.
  bool ReadCertain(std::vector<PatternToken>& tokens) {
    using Kind = PatternToken::Kind;
    const char16_t c = p_[at_];
    switch (c) {
      case u'\\': return ReadEscapeToken(tokens);
      case u'[': {
        const std::optional<CharacterClass> read = ReadClass(p_, at_);
        if (!read) return false;
        PatternToken token = Token(Kind::Class, read->end);
        token.members = read->members;
        Push(tokens, token);
        return true;
      }
      case u'(': return ReadOpening(tokens);
      case u')': Push(tokens, Token(Kind::GroupClosing, at_ + 1)); return true;
      case u'|': Push(tokens, Token(Kind::Alternative, at_ + 1)); return true;
      case u'.': Push(tokens, Token(Kind::AnyCharacter, at_ + 1)); return true;
      case u'^': Push(tokens, Token(Kind::Circumflex, at_ + 1)); return true;
      case u'$': Push(tokens, Token(Kind::Dollar, at_ + 1)); return true;
      case u'*':
      case u'?':
      case u'+': return ReadQuantifier(tokens, at_ + 1, c == u'+' ? 1 : 0);
      case u'{':
        if (ReadCountedRepeat(tokens)) return true;
        break;
      default: break;
    }
    std::size_t next = 0;
    PatternToken token = Token(Kind::Character, 0);
    token.character = CharacterAt(p_, at_, next);
    token.end = next;
    Push(tokens, token);
    return true;
  }

  bool ReadEscapeToken(std::vector<PatternToken>& tokens) {
    using Kind = PatternToken::Kind;
    const std::optional<Escape> escape = ReadEscape(p_, at_, false);
    if (!escape) return false;
    const char16_t letter = p_[at_ + 1];
    PatternToken token = Token(Kind::Escape, escape->end);
    token.character = letter;
    if (escape->kind == Escape::Kind::AsciiClass) {
      token.kind = Kind::Class;
      token.members = escape->members;
    } else if (escape->kind == Escape::Kind::Character && !IsAsciiAlnum(letter)) {
      // A backslash before anything but a letter or digit makes that
      // character literal.
      token.kind = Kind::Character;
      token.character = escape->character;
    }
    Push(tokens, token);
    return true;
  }

  // *, + or ? ending just before `end`, with a lazy or possessive suffix.
  bool ReadQuantifier(std::vector<PatternToken>& tokens, std::size_t end, std::size_t least) {
    if (end < p_.size() && (p_[end] == u'?' || p_[end] == u'+')) ++end;
    PatternToken token = Token(PatternToken::Kind::Quantifier, end);
    token.least = least;
    Push(tokens, token);
    return true;
  }

  // {n}, {n,} or {n,m}; anything else is a literal brace.
  bool ReadCountedRepeat(std::vector<PatternToken>& tokens) {
    std::size_t i = at_ + 1;
    std::size_t least = 0;
    const std::size_t digitsFrom = i;
    for (; i < p_.size() && IsDigit(p_[i]); ++i) {
      least = std::min<std::size_t>(least * 10 + (p_[i] - u'0'), 1000);
    }
    if (i == digitsFrom) return false;
    if (i < p_.size() && p_[i] == u',') {
      ++i;
      while (i < p_.size() && IsDigit(p_[i])) ++i;
    }
    if (i >= p_.size() || p_[i] != u'}') return false;
    return ReadQuantifier(tokens, i + 1, least);
  }

  // Just past a name of word characters from `from` closed by `close`, or 0.
  std::size_t PastName(std::size_t from, char16_t close) const {
    std::size_t i = from;
    while (i < p_.size() && IsWordCharacter(p_[i])) ++i;
    return i > from && i < p_.size() && p_[i] == close ? i + 1 : 0;
  }

  bool ReadOpening(std::vector<PatternToken>& tokens) {
    using Kind = PatternToken::Kind;
    const TextView rest = p_.substr(at_);
    PatternToken token = Token(Kind::GroupOpening, at_ + 1);
    if (rest.starts_with(u"(*")) {
      // A verb with an argument takes it raw, up to the next ): read
      // roughly from there.
      std::size_t i = at_ + 2;
      while (i < p_.size() && IsVerbNameUnit(p_[i])) ++i;
      if (i == at_ + 2 || i >= p_.size() || p_[i] != u')') return false;
      token.kind = Kind::Verb;
      token.text = p_.substr(at_ + 2, i - at_ - 2);
      token.end = i + 1;
      Push(tokens, token);
      return true;
    }
    if (!rest.starts_with(u"(?")) {
      Push(tokens, token);
      return true;
    }
    struct Opening {
      std::u16string_view text;
      Group group;
    };
    static constexpr Opening kOpenings[] = {
        {u"(?:", Group::NonCapturing},        {u"(?=", Group::Lookahead},
        {u"(?!", Group::NegativeLookahead},   {u"(?<=", Group::Lookbehind},
        {u"(?<!", Group::NegativeLookbehind}, {u"(?>", Group::Atomic},
        {u"(?|", Group::ResetNumbers},        {u"(?P=", Group::Reference},
        {u"(?P>", Group::Reference},
    };
    for (const Opening& opening : kOpenings) {
      if (rest.starts_with(opening.text)) {
        token.group = opening.group;
        token.end = at_ + opening.text.size();
        Push(tokens, token);
        return true;
      }
    }
    std::size_t named = 0;
    if (rest.starts_with(u"(?<")) named = PastName(at_ + 3, u'>');
    if (rest.starts_with(u"(?'")) named = PastName(at_ + 3, u'\'');
    if (rest.starts_with(u"(?P<")) named = PastName(at_ + 4, u'>');
    if (named != 0) {
      token.group = Group::Named;
      token.end = named;
      Push(tokens, token);
      return true;
    }
    std::size_t i = at_ + 2;
    while (i < p_.size() && IsOptionLetter(p_[i])) ++i;
    if (i == at_ + 2 || i >= p_.size() || (p_[i] != u')' && p_[i] != u':')) return false;
    token.kind = p_[i] == u')' ? Kind::OptionSetting : Kind::GroupOpening;
    token.group = Group::WithOptions;
    token.text = p_.substr(at_ + 2, i - at_ - 2);
    token.end = i + 1;
    // Extended mode makes white space and # comments mean something else:
    // the rest is read roughly.
    const bool extended = token.text.find(u'x') != TextView::npos;
    Push(tokens, token);
    return !extended;
  }

  // One unit, or a backslash and the unit after it, as the rough reading
  // takes them. Openings and verbs are told by their first units but take
  // only their (, so that a backslash among those units still pairs up as
  // the engine pairs it.
  void ReadRough(std::vector<PatternToken>& tokens) {
    using Kind = PatternToken::Kind;
    const char16_t c = p_[at_];
    if (c == u'\\' && at_ + 1 < p_.size()) {
      PatternToken token = Token(Kind::Escape, at_ + 2);
      token.character = p_[at_ + 1];
      Push(tokens, token);
      return;
    }
    PatternToken token = Token(Kind::Character, at_ + 1);
    token.character = c;
    if (c == u'^') token.kind = Kind::Circumflex;
    if (c == u'(') {
      const TextView rest = p_.substr(at_);
      if (rest.starts_with(u"(*")) {
        std::size_t i = at_ + 2;
        while (i < p_.size() && p_[i] != u')' && p_[i] != u':') ++i;
        token.kind = Kind::Verb;
        token.text = p_.substr(at_ + 2, i - at_ - 2);
      } else if (rest.starts_with(u"(?<=") || rest.starts_with(u"(?<!")) {
        token.kind = Kind::GroupOpening;
        token.group = rest[3] == u'=' ? Group::Lookbehind : Group::NegativeLookbehind;
      } else if (rest.starts_with(u"(?")) {
        std::size_t i = at_ + 2;
        while (i < p_.size() && IsOptionLetter(p_[i])) ++i;
        token.kind = Kind::GroupOpening;
        token.group = Group::Other;
        if (i < p_.size() && (p_[i] == u')' || p_[i] == u':')) {
          token.kind = p_[i] == u')' ? Kind::OptionSetting : Kind::GroupOpening;
          token.group = Group::WithOptions;
          token.text = p_.substr(at_ + 2, i - at_ - 2);
        }
      } else {
        token.kind = Kind::GroupOpening;
      }
    }
    Push(tokens, token);
  }

  TextView p_;
  std::size_t at_ = 0;
};

}  // namespace

PatternTokens ReadPattern(TextView pattern) {
  return Reader(pattern.substr(0, pattern.find(u'\0'))).Read(Reader::Reading::Certain);
}

PatternTokens ReadRoughly(TextView text) { return Reader(text).Read(Reader::Reading::Rough); }

}  // namespace tarnwick::pattern_reader
