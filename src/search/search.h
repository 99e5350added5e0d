// The search layer: bytes into lines, lines into matches, matches into the
// report.
//
// Three roles, each in its own place. The searcher (Searcher) drives: it
// reads a source's bytes as code units in blocks (UnitReader), hands blocks
// of whole lines to the line filter, searches a line longer than a block
// part by part by the plan chosen for it (LongLine), and withholds the
// output of a file with the UTF-8 mark until its check reaches the end; it
// alone decides how and when a source is read, and the same loop serves
// bytes and UTF-16. What differs between bytes and UTF-16 (decoding a run of
// units, where a run decodes alone, the UTF-16 length and well-formedness of
// a line so far) is in one helper per unit type (UnitText), and a line given
// in parts is cut into runs that decode alone by PartDecoder.
//
// The matcher (LineMatcher) only answers: "no match", "match" or "ask the
// engine", from the pattern compiled once by the regex engine
// (PatternMatcher, PCRE's 16-bit library, which recurses only as deep as the
// stack holds and takes at most PatternMatcher::kReach units at once) and
// its prefilter, the text that every match requires (RequiredText, found in
// lines by RequiredTextScanner). A long line is given to the engine in windows
// (LineWindows), where what the pattern allows for that is read from it by
// pattern_in_windows, and where every match begins with a run of one class
// and a literal (MatchLead), the places that cannot begin a match are passed
// over without the engine. The line filter (LineFilter) puts the two together for
// a block of lines, in one candidate loop for plain and inverted search.
// The reporter (Reporter) only receives: the start of a source, qualifying
// lines, whole or in parts, and the count; it writes headers, lines and the
// count line, for every way of searching alike.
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
#include "search/line_windows.h"
#include "search/long_line.h"
#include "search/match_lead.h"
#include "search/part_decoder.h"
#include "search/pattern_in_windows.h"
#include "search/pattern_matcher.h"
#include "search/pattern_reader.h"
#include "search/pcre_internals.h"
#include "search/reporter.h"
#include "search/required_text.h"
#include "search/required_text_scanner.h"
#include "search/searcher.h"
#include "search/unit_reader.h"
#include "search/unit_text.h"
