/*
 * Builds random regex patterns, lines and file contents from constant tables of pieces, drawing
 * each choice from the caller's generator. The general grammar runs from Alternatives through
 * Sequence to Atom, the edge grammar from EdgeAlternatives to EdgeAtom; each goes back to its top
 * for the body of a group, with a depth that falls by one and ends the nesting at zero. The code
 * keeps no changing state besides the generator, so the same seed and the same calls in the same
 * build repeat a result. An added draw or a resized table therefore changes what later calls
 * return. Nothing tests whether a pattern compiles, and malformed ones are returned like the
 * others.
 */
#include "support/random_input.h"

#include <vector>

#include "platform/text.h"
#include "platform/utf8.h"
#include "support/utf16_file.h"

namespace tarnwick::testing {

namespace {

// Some entries are incomplete by themselves and depend on what lands next to them: "(" followed by
// "ab" and ")" makes a group, while "(" with no closing piece after it is malformed.
const std::vector<std::string> kFragments = {
    "a",        "b",      "ab",        "abc",      "the",    "TODO",      "x",       "Z",           "_t",
    "\\*",      " ",      "\\.",       "é",        "€",      "\\x{2028}", ".",       "^",           "$",
    "\\b",      "\\B",    "\\w",       "\\d+",     "\\s",    "[a-c]",     "[^ab]",   "[[:alpha:]]", "(?i)",
    "(?i:ab)",  "(?<=a)", "(?<!b)",    "(?=c)",    "(?!a)",  "\\K",       "*",       "+",           "?",
    "{2}",      "{0,2}",  "*?",        "|",        "(",      ")",         "(ab|cd)", "(?:x|y)",     "a{,2}",
    "\\Qa.\\E", "\\x41",  "\\",        "[",        "(*CR)",  "\\t",       "\\f",     "\\n",         "(a|b)*c",
    "x*",       "a\\z",   "\\Aab",     "\\Z",      "\\R",    "\\h",       "\\p{L}",  "\\X",         "\\1",
    "(a)\\1",   "\\d{2}", "[0-9]{3,}", "[a-c]{2}", "\\s\\s", "[]a]",      "\\d\\d",  "[A-C]+",      "\\w{2}",
};

// The NUL is built by count because a "\0" literal would convert to an empty string. \xFF, the
// lone \xC3 and the encoded surrogate \xED\xA0\x80 are ill-formed as UTF-8.
const std::vector<std::string> kLinePieces = {
    "a",
    "b",
    "abc",
    "the",
    "TODO",
    "todo",
    "ABC",
    "_t *x",
    "x",
    "Z",
    " ",
    ".",
    "\xC3\xA9",
    "\xC3\x89",
    "\xE2\x82\xAC",
    "\xE2\x80\xA8",
    "\r",
    "\n",
    "\r\n",
    "\n\r",
    "\x1A",
    std::string(1, '\0'),
    "\f",
    "\v",
    "\t",
    "1234",
    "\xFF",
    "\xC3",
    "\xED\xA0\x80",
    "\xF0\x9F\x98\x80",
    "aaaa",
    "abab",
    "cd",
    // Pairs of code page 932 whose second byte is an ASCII letter, backslash
    // or capital, and a lone lead byte: byte-level shortcuts would find the
    // pattern's ASCII inside a double-byte character.
    "\x88\x61",
    "\x83\x5C",
    "\x81\x41",
    "\x93\x54",
    "\x88",
};

// Characters that stand for themselves in a pattern, and words that lines
// hold often enough to match.
const std::vector<std::string> kLiterals = {
    "a",
    "b",
    "c",
    "x",
    "Z",
    "ab",
    "abc",
    "the",
    "TODO",
    "cd",
    "1",
    "42",
    " ",
    "_",
    "-",
    ",",
    "/",
    "#",
    "!",
    "\"",
    "%",
    "&",
    "'",
    ":",
    ";",
    "<",
    "=",
    ">",
    "@",
    "]",
    "}",
    "{",
    "`",
    "~",
    "é",
    "€",
    "\xF0\x9F\x98\x80",
};

// Escapes outside a class: literal punctuation, classes, assertions,
// characters by number, references, properties, quoting.
const std::vector<std::string> kEscapes = {
    "\\.",     "\\*",    "\\+",    "\\?",       "\\(",     "\\)",     "\\[",     "\\]",       "\\{",
    "\\}",     "\\|",    "\\\\",   "\\/",       "\\-",     "\\^",     "\\$",     "\\ ",       "\\#",
    "\\,",     "\\<",    "\\é",    "\\d",       "\\D",     "\\w",     "\\W",     "\\s",       "\\S",
    "\\h",     "\\H",    "\\v",    "\\V",       "\\R",     "\\X",     "\\N",     "\\C",       "\\b",
    "\\B",     "\\A",    "\\z",    "\\Z",       "\\G",     "\\K",     "\\t",     "\\n",       "\\r",
    "\\f",     "\\e",    "\\a",    "\\x41",     "\\x2e",   "\\x{2e}", "\\x{e9}", "\\x{2028}", "\\x{1F600}",
    "\\x",     "\\101",  "\\056",  "\\0",       "\\1",     "\\2",     "\\12",    "\\8",       "\\o{56}",
    "\\cA",    "\\c)",   "\\c]",   "\\c|",      "\\pL",    "\\p{Lu}", "\\P{L}",  "\\p{^N}",   "\\g1",
    "\\g{-1}", "\\g<1>", "\\k<n>", "\\Qa.|\\E", "\\Q)\\E", "\\E",     "\\i",     "\\m",       "\\y",
};

// Members of a class body: characters, escapes, ranges with escaped ends,
// POSIX classes, and the characters that mean something only in places.
const std::vector<std::string> kClassMembers = {
    "a",
    "z",
    "A",
    "0",
    "9",
    "-",
    "^",
    "[",
    ":",
    ".",
    "=",
    "|",
    "(",
    ")",
    "/",
    "+",
    "*",
    " ",
    "#",
    "\\]",
    "\\\\",
    "\\-",
    "\\^",
    "\\[",
    "\\/",
    "\\+",
    "\\.",
    "\\|",
    "\\b",
    "\\t",
    "\\x41",
    "\\x{5d}",
    "\\x{e9}",
    "\\101",
    "\\0",
    "\\8",
    "\\cA",
    "\\c]",
    "\\d",
    "\\D",
    "\\w",
    "\\W",
    "\\s",
    "\\S",
    "\\h",
    "\\v",
    "\\R",
    "\\A",
    "\\g",
    "\\k",
    "\\pL",
    "\\P{L}",
    "\\Q",
    "\\E",
    "\\Qa]\\E",
    "\\Q\\E",
    "[:alpha:]",
    "[:^digit:]",
    "[:punct:]",
    "[:foo:]",
    "[:a",
    "[.a.]",
    "[=a=]",
    ":]",
    "é",
    "€",
    "\xF0\x9F\x98\x80",
    "a-z",
    "A-Z",
    "0-9",
    "+-\\/",
    "\\+-\\/",
    "%--",
    "--/",
    "W-\\]",
    "!-/",
    "a-\\x7f",
    "\\x00-\\x1f",
    "~-\\x{ff}",
    " -~",
    "\\d-z",
    "a-\\d",
    "A-[",
    "\\b-\\t",
    "*-\\x2e",
    "\\c@-\\c_",
    "\\060-\\071",
    "[-]",
};

const std::vector<std::string> kQuantifiers = {
    "*", "+", "?", "{2}", "{1,3}", "{0,}", "{0}", "{3,}", "{,2}", "*?", "+?", "??", "*+", "++", "{1,2}?",
};

// Each entry opens exactly one group and leaves it open, because Atom appends exactly one ")".
// Picking a named opening twice defines the same name twice in one pattern.
const std::vector<std::string> kGroupOpenings = {
    "(", "(?:", "(?=", "(?!", "(?<=", "(?<!", "(?>", "(?|", "(?<n>", "(?'m'", "(?P<p>", "(?i:", "(?-i:",
};

// Each entry is complete, with its own closing parenthesis, so Atom adds nothing to it. References
// such as (?1) are picked whether or not the pattern has such a group.
const std::vector<std::string> kStandalone = {
    "(?i)",    "(?-i)",   "(?#x|y)", "(?1)", "(?R)", "(?P>n)", "(?&n)",   "(?(1)a|b)", "(*ACCEPT)",
    "(*FAIL)", "[[:<:]]", "[[:>:]]", ".",    "^",    "$",      "\\Q[\\E", "(?P=n)",
};

// The table must not be empty: size() - 1 would wrap to the largest value and the index would fall
// outside. The tables are filled during static initialization, so a call from another file's
// static initializer could come too early.
const std::string& Pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

// True for about one draw in n; with n = 4, the draws 0, 4, 8 and so on. It uses up one draw
// whatever the answer, and n must not be 0.
bool OneIn(std::mt19937& random, unsigned n) { return random() % n == 0; }

// Atom needs this declaration because the three functions form a cycle: Alternatives calls
// Sequence, which calls Atom, which calls Alternatives for a group's body.
std::string Alternatives(std::mt19937& random, int depth);

// Puts the parts in the order in which their place gives them meaning. For example "^", then "]",
// the members "a-z" and "\d", and a last "-" give [^]a-z\d-].
std::string Class(std::mt19937& random) {
  std::string body = OneIn(random, 4) ? "^" : "";
  // ] and - stand for themselves first or last.
  if (OneIn(random, 8)) body += OneIn(random, 2) ? "]" : "-";
  // One to four members. Neighbours can join into something new: "a", "-", "z" become a range, and
  // "z", "-", "a" a range with its ends reversed.
  const int members = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < members; ++i) body += Pick(random, kClassMembers);
  if (OneIn(random, 8)) body += "-";
  return "[" + body + "]";
}

// Of ten equal draws, three give a literal, two an escape, two a class, one a group and two a
// standalone item.
std::string Atom(std::mt19937& random, int depth) {
  switch (random() % 10) {
    case 0:
    case 1:
    case 2: return Pick(random, kLiterals);
    case 3:
    case 4: return Pick(random, kEscapes);
    case 5:
    case 6: return Class(random);
    case 7:
      // The falling depth is what ends the recursion. Starting from 2, groups opened here nest at
      // most two deep; at 0 this case yields a literal instead.
      if (depth > 0) return Pick(random, kGroupOpenings) + Alternatives(random, depth - 1) + ")";
      return Pick(random, kLiterals);
    default: return Pick(random, kStandalone);
  }
}

// Has at least one atom, and no table holds an empty string, so this grammar never produces an
// empty branch.
std::string Sequence(std::mt19937& random, int depth) {
  std::string sequence;
  const int items = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < items; ++i) {
    sequence += Atom(random, depth);
    // The quantifier is added as text and applies to whatever the regex syntax puts before it:
    // "ab" and "{2}" give ab{2}, which repeats only the b.
    if (OneIn(random, 4)) sequence += Pick(random, kQuantifiers);
  }
  return sequence;
}

// Each further branch has a chance of one in four, which makes a third of a branch extra on
// average. There is no upper limit on the number.
std::string Alternatives(std::mt19937& random, int depth) {
  std::string alternatives = Sequence(random, depth);
  while (OneIn(random, 4)) alternatives += "|" + Sequence(random, depth);
  return alternatives;
}

// The edge grammar's atoms: characters and classes that lines hold,
// assertions, escapes, verbs, references and option settings.
const std::vector<std::string> kEdgeAtoms = {
    "a",           "b",          "ab",        "x",          " ",       "_",         "1",
    "\\xe9",       "\\x{1F600}", "\\x{301}",  "\\x0b",      "\\f",     "\\r",       "\\n",
    "\\x{85}",     "\\x{2028}",  "\\x{2029}", "\\v",        "\\V",     "\\h",       "\\s",
    "\\S",         "\\w",        "\\W",       "\\d",        ".",       "\\N",       "\\R",
    "\\X",         "\\p{L}",     "\\P{L}",    "[a-c]",      "[^a]",    "[\\s\\S]",  "[^\\n\\x{2028}]",
    "[ab\\x0b]",   "^",          "$",         "\\A",        "\\z",     "\\Z",       "\\b",
    "\\B",         "\\K",        "(*PRUNE)",  "(*PRUNE:m)", "(*THEN)", "(*MARK:m)", "(*ACCEPT)",
    "(*FAIL)",     "\\1",        "\\2",       "\\g{-1}",    "\\k<n>",  "(?1)",      "(?(1)a|b)",
    "(?(?=a)b|x)", "(?m)",       "(?-m)",     "(?s)",       "(?i)",    "(?U)",      "(?x)",
    "(?#c)",       "\\Qa$\\E",
};

// Atoms that the windows refuse, kept rare so that most patterns are taken.
const std::vector<std::string> kRareEdgeAtoms = {"\\G", "\\C", "(*COMMIT)", "(*SKIP)", "(*SKIP:m)"};

// Lookbehinds opened from this table get a free body from EdgeAlternatives, which may vary in
// length, as in (?<=a*). Those from Lookbehind do not.
const std::vector<std::string> kEdgeGroupOpenings = {
    "(", "(?:", "(?=", "(?!", "(?<=", "(?<!", "(?>", "(?|", "(?<n>", "(?m:", "(?s:", "(?i:",
};

// Possessive forms are listed beside greedy and lazy ones because they give nothing back: a*+ab
// cannot match "aab", though a*ab does.
const std::vector<std::string> kEdgeQuantifiers = {
    "*", "+", "?", "{2}", "{0,2}", "{1,3}", "*?", "+?", "??", "{0,2}?", "*+", "++", "?+", "{1,3}+",
};

// Items that may open a pattern only: newline conventions, Unicode word
// characters, no start optimisations, lower limits.
const std::vector<std::string> kEdgeOpeners = {
    "(*UCP)",
    "(*NO_START_OPT)",
    "(*CR)",
    "(*LF)",
    "(*ANY)",
    "(*ANYCRLF)",
    "(*BSR_ANYCRLF)",
    "(*LIMIT_MATCH=300)",
    "(*LIMIT_RECURSION=20)",
};

// Patterns whose search spends the match limit on some lines.
const std::vector<std::string> kCatastrophic = {
    "(a+)+b",       "(a|aa)+$", "(?:a?){12}a{12}", "x|(?!.)(?:(?!x)|(?!y)){16}(*F)", "x|(?:$|\\z){16}(*F)",
    "(\\w+\\s?)+$", "(.*a){8}",
};

// What a lookbehind may hold: items of one length each, assertions among
// them (a lookbehind inside another too).
const std::vector<std::string> kFixedLengthAtoms = {
    "a",   "b",   "ab",  "x",     " ",     "\\x0b", "\\x{2028}", "\\x{85}",  "\\x{1F600}",   ".",
    "\\w", "\\s", "\\W", "[a-c]", "[^a]",  "\\v",   "\\b",       "\\B",      "\\K",          "\\A",
    "^",   "$",   "\\z", "\\Z",   "(?=a)", "(?!b)", "(?<=a)",    "(?<!\\w)", "(?<=(?<=b)a)",
};

// Adds no quantifiers, so each branch keeps one length, though branches may differ from each
// other, as in (?<=ab|x).
std::string Lookbehind(std::mt19937& random) {
  std::string body;
  do {
    // A non-empty body means an earlier branch exists, since each round adds at least one item.
    if (!body.empty()) body += "|";
    const int items = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < items; ++i) body += Pick(random, kFixedLengthAtoms);
  } while (OneIn(random, 4));
  return (OneIn(random, 2) ? "(?<=" : "(?<!") + body + ")";
}

std::string EdgeAlternatives(std::mt19937& random, int depth);

// A lookbehind is tried first, at any depth, because it does not recurse. At depth 0 the test for
// a group stops before its draw, so the generator advances one step less.
std::string EdgeAtom(std::mt19937& random, int depth) {
  if (OneIn(random, 8)) return Lookbehind(random);
  if (depth > 0 && OneIn(random, 5)) {
    return Pick(random, kEdgeGroupOpenings) + EdgeAlternatives(random, depth - 1) + ")";
  }
  return Pick(random, OneIn(random, 40) ? kRareEdgeAtoms : kEdgeAtoms);
}

std::string EdgeAlternatives(std::mt19937& random, int depth) {
  std::string alternatives;
  do {
    // An empty first branch leaves the string empty, so no bar follows it: no items and then "a"
    // give "a", not "|a". Later branches can be empty, as in "a|" or "a||b".
    if (!alternatives.empty()) alternatives += "|";
    // Zero to four items, so a group's body, or the whole pattern, can be empty.
    const int items = static_cast<int>(random() % 5);
    for (int i = 0; i < items; ++i) {
      alternatives += EdgeAtom(random, depth);
      if (OneIn(random, 3)) alternatives += Pick(random, kEdgeQuantifiers);
    }
  } while (OneIn(random, 3));
  return alternatives;
}

// Pieces of lines for the edge grammar, as UTF-16.
const std::vector<Text> kUtf16Pieces = {
    u"a",       u"b",      u"ab",      u"aaaa",       u"x",
    u"A",       u"B",      u"X",       u" ",          u"_",
    u"1",       u"\u00E9", u"\u00C9",  u"\U0001F600", u"\U0001F600\U0001F600",
    u"e\u0301", u"\u0301", u"\u200D",  u"\v",         u"\f",
    u"\r",      u"\n",     u"\r\n",    u"\u0085",     u"\u2028",
    u"\u2029",  u"\v\v",   u"a\u2028", u"a\v",
};

}  // namespace

// The opener goes before everything else, since such settings count only at the very start.
// Without an opener the result can be an empty string.
std::string RandomEdgePattern(std::mt19937& random) {
  std::string pattern = OneIn(random, 8) ? Pick(random, kEdgeOpeners) : "";
  if (OneIn(random, 30)) {
    // Mostly under a lower match limit, which the same patterns reach faster.
    return pattern + (OneIn(random, 4) ? "" : "(*LIMIT_MATCH=5000)") + Pick(random, kCatastrophic);
  }
  return pattern + EdgeAlternatives(random, 2);
}

// maxPieces must not be negative, and 0 always gives an empty line. It limits pieces and not
// units: a single piece can add up to 30 units.
Text RandomUtf16Line(std::mt19937& random, int maxPieces) {
  Text line;
  const int pieces = std::uniform_int_distribution<int>(0, maxPieces)(random);
  for (int i = 0; i < pieces; ++i) {
    if (OneIn(random, 60)) {
      // These are the two halves of U+1F600. One alone is unpaired, but if the first happens to be
      // followed directly by the second, they form the whole character.
      line += static_cast<char16_t>(OneIn(random, 2) ? 0xD83D : 0xDE00);  // unpaired
    } else if (OneIn(random, 40)) {
      // (a+)+ can split a run of n letters in 2^(n-1) ways: 128 for 8 letters, over 500 million
      // for 30. Such runs give the patterns of kCatastrophic something to spend a match limit on.
      line += Text(std::uniform_int_distribution<std::size_t>(8, 30)(random), u'a');
    } else {
      line += kUtf16Pieces[std::uniform_int_distribution<std::size_t>(0, kUtf16Pieces.size() - 1)(random)];
    }
  }
  return line;
}

// Here (*CR) can only come first, where it sets the newline convention. In kFragments it may land
// in the middle of a pattern.
std::string RandomGrammarPattern(std::mt19937& random) {
  std::string pattern = OneIn(random, 20) ? "(*CR)" : "";
  return pattern + Alternatives(random, 2);
}

std::string RandomPattern(std::mt19937& random) {
  if (OneIn(random, 2)) return RandomGrammarPattern(random);
  std::string pattern;
  const int pieces = std::uniform_int_distribution<int>(1, 4)(random);
  for (int i = 0; i < pieces; ++i) pattern += Pick(random, kFragments);
  return pattern;
}

// The result can hold NUL bytes, so its length must come from size(). Neighbouring pieces can
// merge: "\r" and "\n" become one line end, and "\xC3" before "\x88" becomes a well-formed
// two-byte character.
std::string RandomText(std::mt19937& random, int maxPieces) {
  std::string text;
  const int pieces = std::uniform_int_distribution<int>(0, maxPieces)(random);
  for (int i = 0; i < pieces; ++i) {
    if (OneIn(random, 3)) {
      // Any ASCII character: the members of every class and range.
      text += static_cast<char>(random() % 128);
    } else {
      text += Pick(random, OneIn(random, 2) ? kLinePieces : kLiterals);
    }
  }
  return text;
}

// Four draws in six leave the text unchanged; each kind of mark gets one.
std::string WithMark(std::mt19937& random, const std::string& text) {
  switch (std::uniform_int_distribution<int>(0, 5)(random)) {
    case 0: return "\xEF\xBB\xBF" + text;
    case 1: {
      // UTF-16 little-endian of the text's lenient decoding, sometimes with
      // an odd byte or an unpaired surrogate.
      Text units;
      platform::utf8::Decode(text, platform::utf8::IllFormed::Replace, units);
      std::string bytes = Utf16File(units, ByteOrder::LittleEndian);
      // The length 2 is needed because the first byte is zero, and without it the string would be
      // empty. Read as little-endian, the bytes are the high surrogate 0xD800.
      if (OneIn(random, 4)) bytes += std::string("\x00\xD8", 2);
      // Comes last so that the odd byte does not shift the pairing of the bytes before it.
      if (OneIn(random, 4)) bytes += "x";
      return bytes;
    }
    default: return text;
  }
}

}  // namespace tarnwick::testing
