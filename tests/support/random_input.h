// Random patterns and lines for comparing two ways of searching.
//
// Patterns come two ways: short concatenations of fragments (which often make
// malformed patterns, the errors being part of what must agree), and walks
// of the regex grammar (alternatives, groups of every kind, quantifiers,
// every escape, classes with every member form: ranges whose ends are
// escapes, POSIX classes, ] and - at either end, \Q...\E inside). Lines mix
// words the patterns name, every ASCII character, non-ASCII characters,
// Unicode line breaks and ill-formed UTF-8.
#pragma once

#include <random>
#include <string>

#include "platform/text.h"

namespace tarnwick::testing {

// A pattern (UTF-8) from fragments or from the grammar.
std::string RandomPattern(std::mt19937& random);
// A pattern from the grammar alone.
std::string RandomGrammarPattern(std::mt19937& random);
// A pattern (UTF-8) from a grammar of what meets the edges of a window of a
// line: assertions about the end and the start, newline characters,
// lookbehind and \K, backtracking verbs, references, option settings, every
// kind of quantifier, and patterns that spend an engine limit.
std::string RandomEdgePattern(std::mt19937& random);
// One line as UTF-16 of up to `maxPieces` pieces: letters of both cases,
// characters beyond U+FFFF, combining marks, every newline character the
// engine knows (CR and LF too), long runs, and now and then an unpaired
// surrogate.
Text RandomUtf16Line(std::mt19937& random, int maxPieces);
// Up to `maxPieces` pieces of line text, line ends among them.
std::string RandomText(std::mt19937& random, int maxPieces);
// `text` as a file: as it is, after a UTF-8 mark, or as UTF-16LE after its
// mark (sometimes with an unpaired surrogate or an odd last byte).
std::string WithMark(std::mt19937& random, const std::string& text);

}  // namespace tarnwick::testing
