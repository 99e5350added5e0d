// Every code page on this platform is UTF-8: Linux text is UTF-8, so this is
// the port of a Windows machine set to use UTF-8 system-wide.
#include "platform/platform.h"
#include "platform/utf8.h"

namespace tarnwick::platform {

CodePage SystemAnsiCodePage() { return kUtf8CodePage; }
CodePage SystemOemCodePage() { return kUtf8CodePage; }
CodePage ConsoleInputCodePage() { return kUtf8CodePage; }
CodePage ConsoleOutputCodePage() { return kUtf8CodePage; }

// No other page is ever in use here; one that is not known is taken as the
// most demanding kind, a page whose characters may take two bytes.
int MaxCharacterSize(CodePage codePage) { return codePage == kUtf8CodePage ? 4 : 2; }

void AppendMultiByteAsWide(CodePage, std::string_view bytes, Text& text) {
  utf8::Decode(bytes, utf8::IllFormed::Replace, text);
}

Text MultiByteToWideChar(CodePage codePage, std::string_view bytes) {
  Text text;
  AppendMultiByteAsWide(codePage, bytes, text);
  return text;
}

void AppendWideAsMultiByte(CodePage, TextView text, std::string& bytes) { utf8::Encode(text, bytes); }

std::string WideCharToMultiByte(CodePage codePage, TextView text) {
  std::string bytes;
  AppendWideAsMultiByte(codePage, text, bytes);
  return bytes;
}

}  // namespace tarnwick::platform
