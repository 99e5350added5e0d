// The search layer: lines into matches and the report.
//
// A line filter (LineFilter) is the program's line checker: it asks the
// matcher whether each line qualifies (the pattern has a non-empty match in
// it, or has none under -v) and hands qualifying lines to the reporter. The
// matcher (LineMatcher) holds the pattern compiled by the regex engine
// (PatternMatcher, PCRE's 16-bit library, which recurses only as deep as the
// stack holds) and its prefilter, the text that every match requires
// (RequiredText, read from the pattern with the engine's own rules for
// escapes and classes in pattern_syntax, found in lines by
// RequiredTextScanner); it answers "no match", "match" or "ask the
// engine". The reporter (Reporter) writes file headers, lines and the count,
// for every way of searching alike.
//
// It does not read input and does not know where lines come from: sources
// hand them over through the LineChecker interface (src/common).
#pragma once

#include "search/line_filter.h"
#include "search/line_matcher.h"
#include "search/pattern_matcher.h"
#include "search/pattern_syntax.h"
#include "search/reporter.h"
#include "search/required_text.h"
#include "search/required_text_scanner.h"
