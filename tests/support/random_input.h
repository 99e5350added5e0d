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

namespace tarnwick::testing {

// A pattern (UTF-8) from fragments or from the grammar.
std::string RandomPattern(std::mt19937& random);
// A pattern from the grammar alone.
std::string RandomGrammarPattern(std::mt19937& random);
// Up to `maxPieces` pieces of line text, line ends among them.
std::string RandomText(std::mt19937& random, int maxPieces);
// `text` as a file: as it is, after a UTF-8 mark, or as UTF-16LE after its
// mark (sometimes with an unpaired surrogate or an odd last byte).
std::string WithMark(std::mt19937& random, const std::string& text);

}  // namespace tarnwick::testing
