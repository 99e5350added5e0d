#include "common/byte_shortcuts.h"

#include "platform/utf8.h"

namespace tarnwick {

bool AsciiBytesAreCharacters(platform::CodePage codePage) {
  return codePage == platform::kUtf8CodePage || platform::MaxCharacterSize(codePage) == 1;
}

bool WritesAsItsOwnBytes(EncodedText line, platform::CodePage outputCodePage) {
  // Only UTF-8 is known to give back every well-formed sequence unchanged: a
  // single-byte page may map a byte it does not define to a character that
  // encodes differently.
  return line.codePage == platform::kUtf8CodePage && outputCodePage == platform::kUtf8CodePage &&
         platform::utf8::WellFormedPrefix(line.bytes) == line.bytes.size();
}

}  // namespace tarnwick
