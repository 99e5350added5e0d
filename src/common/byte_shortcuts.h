// The one place that decides whether a line given as bytes may be handled as
// bytes, without decoding it first.
//
// Three shortcuts rest on the bytes: looking for the ASCII text that every
// match requires in the raw bytes, deciding a plain-text pattern by finding
// its literal there, and writing a qualifying line as its own bytes. Each is
// sound only when every byte below 0x80 is the ASCII character it looks like
// and never part of another character: true of UTF-8 and of single-byte code
// pages, false of double-byte pages (932, 936, 949, 950), whose second bytes
// may look like ASCII. Here every code page is UTF-8; on Windows the console
// input, ANSI, OEM and console output pages may each be another, so the
// answer is asked of the line's own page every time.
#pragma once

#include <string_view>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace tarnwick {

// Bytes of text in a code page, as a source delivered them.
struct EncodedText {
  std::string_view bytes;
  platform::CodePage codePage;
};

// Whether the ASCII bytes of text in `codePage` are exactly its ASCII
// characters, so that the required text may be looked for in the bytes.
inline bool AsciiBytesAreCharacters(platform::CodePage codePage) {
  return codePage == platform::kUtf8CodePage || platform::MaxCharacterSize(codePage) == 1;
}

// Whether `line` may be written to output in `outputCodePage` as its own
// bytes: exactly what decoding it and encoding the text again would give.
// Only UTF-8 is known to give back every well-formed sequence unchanged: a
// single-byte page may map a byte it does not define to a character that
// encodes as another byte.
inline bool WritesAsItsOwnBytes(EncodedText line, platform::CodePage outputCodePage) {
  return line.codePage == platform::kUtf8CodePage && outputCodePage == platform::kUtf8CodePage &&
         platform::utf8::WellFormedPrefix(line.bytes) == line.bytes.size();
}

}  // namespace tarnwick
