// What the program takes from PCRE 8 beyond its documented interface: how
// the engine behaves inside, read from the source of the version below.
// Each item says where it is relied on and why; nothing else in the program
// assumes more of the engine than its documentation says.
//
// The version is checked once, when the first pattern is read: with an
// engine of another version EngineIsTheOneReadFrom() is false, and the
// paths that rest on these items are not taken (lines are not searched in
// windows but held whole; a pattern that is plain text is not taken to match
// wherever the text is, but asked of the engine). The output stays that of
// the engine, only slower or using more memory. A unit test fails on such a
// build, so that the items are read again from the new version's source.
//
// The items:
//
//   - Required character range. Before it tries a place, a search without
//     partial matching looks for the pattern's required character (the last
//     fixed character, PCRE_INFO_REQUIREDCHAR) in the rest of the subject
//     when fewer than kRequiredCharacterRange units of it are left
//     (REQ_BYTE_MAX in pcre_exec.c), and ends with no match when it is not
//     there. Needed by the windows (line_windows.cpp): a match that a
//     window's partial search finds near its end is the line's only once
//     the line is known to go on that far, since the whole line's search
//     would make the same look.
//   - That look can be wrong: (?=\x0b)(?:(?<!x)|\W)\x0b names \x0b as
//     required after the first, so the whole line has no match where such
//     a match lies within the range of its end. Partial matching skips the
//     look. The windows reproduce it (the item above), so that their answer
//     is the whole line's.
//   - Start after newlines. Where every alternative starts with ^ under
//     (?m) or with .* (PCRE_INFO_FIRSTCHARACTERFLAGS is 2), the engine tries
//     only the subject's start and the places after a newline character,
//     moving past CR LF as one, and skips the rest without trying them; a
//     search from a start offset tries the offset itself whatever it is.
//     Needed by the windows: a window's search starts where the whole line's
//     would have moved on to.
//   - Decisions at the subject's end that partial matching does not report:
//     a repeated \C, (*COMMIT) and (*SKIP), ^ under (?m) at the end, $ and
//     \Z before a final newline, and \R taking a CR as the last unit. Needed
//     by the windows, which refuse those patterns (pattern_in_windows.h) or
//     leave those places to a later window (line_windows.h).
//   - The match limit counts the steps of one attempt: the count starts
//     again at every place a match is tried (match_call_count in
//     pcre_exec.c). Needed by the shortcut for a pattern that is plain text
//     (line_matcher.h): it never reaches the limit, so a line that holds the
//     text has a match.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwick {

// See "Required character range" above.
inline constexpr std::size_t kRequiredCharacterRange = 1000;

namespace pcre_internals {

// The engine version the items were read from, as pcre16_version() begins.
inline constexpr std::string_view kVersionReadFrom = "8.39";

// Whether the engine linked in is of that version: the items hold.
bool EngineIsTheOneReadFrom();

// The version of the engine linked in, as it names itself.
std::string_view EngineVersion();

// Whether an engine that names itself `version` is of kVersionReadFrom.
bool IsVersionReadFrom(std::string_view version);

}  // namespace pcre_internals
}  // namespace tarnwick
