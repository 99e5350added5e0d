// The search layer: bytes into lines, lines into matches, matches into the
// report.
//
// Three roles, each in its own place. The searcher (Searcher) drives: it
// reads a source's bytes as code units in blocks (UnitReader), hands blocks
// of whole lines to the line filter, searches a line longer than a block
// part by part (LongLine), and withholds the output of a file with the UTF-8
// mark until its check reaches the end; it alone decides how and when a
// source is read, and the same loop serves bytes and UTF-16. The matcher
// (LineMatcher) only answers: "no match", "match" or "ask the engine", from
// the pattern compiled once by the regex engine (PatternMatcher, PCRE's
// 16-bit library, which recurses only as deep as the stack holds) and its
// prefilter, the text that every match requires (RequiredText, found in
// lines by RequiredTextScanner). The line filter (LineFilter) puts the two
// together for a block of lines, in one candidate loop for plain and
// inverted search. The reporter (Reporter) only receives: the start of a
// source, qualifying lines, whole or in parts (LinePieces), and the count; it
// writes headers, lines and the count line, for every way of searching alike.
//
// The pattern's text is read in one place, the tokenizer (pattern_reader):
// the required text and what a search in windows must refuse
// (PatternInWindows) are both read from its tokens. What the program assumes
// of the engine beyond its documentation is in one place too
// (pcre_internals), with the engine's version those assumptions were read
// from; with another version the paths that rest on them are not taken.
//
// It does not open files or read standard input: sources hand it their bytes
// through ByteSource (src/common).
#pragma once

#include "search/line_filter.h"
#include "search/line_matcher.h"
#include "search/line_pieces.h"
#include "search/long_line.h"
#include "search/pattern_in_windows.h"
#include "search/pattern_matcher.h"
#include "search/pattern_reader.h"
#include "search/pcre_internals.h"
#include "search/reporter.h"
#include "search/required_text.h"
#include "search/required_text_scanner.h"
#include "search/searcher.h"
#include "search/unit_reader.h"
