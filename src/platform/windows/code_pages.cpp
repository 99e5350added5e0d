// Code pages and conversion: the system's own, through MultiByteToWideChar and
// WideCharToMultiByte.
#include "platform/platform.h"
#include "platform/windows/windows_api.h"

namespace tarnwick::platform {

namespace {

// The API counts in int. Longer inputs (a file of gigabytes decoded whole)
// are converted run by run; a run of bytes ends just after a line feed,
// which in every code page Windows has (UTF-8 and the double-byte pages 932,
// 936, 949, 950 included) is a whole character and can be the second byte of
// a pair only after a byte that is no character anyway.
constexpr std::size_t kConversionRun = std::size_t{1} << 28;

std::size_t ByteRunLength(std::string_view bytes) {
  if (bytes.size() <= kConversionRun) return bytes.size();
  for (std::size_t end = kConversionRun; end > kConversionRun / 2; --end) {
    if (bytes[end - 1] == '\n') return end;
  }
  return kConversionRun;
}

std::size_t TextRunLength(TextView text) {
  if (text.size() <= kConversionRun) return text.size();
  // Never between the two halves of a surrogate pair.
  const char16_t last = text[kConversionRun - 1];
  return last >= 0xD800 && last <= 0xDBFF ? kConversionRun - 1 : kConversionRun;
}

// One MultiByteToWideChar call pair (the length, then the text) over a run
// that fits in int, appended to `text`. False when the system refuses it.
bool AppendRun(CodePage codePage, DWORD flags, std::string_view bytes, Text& text) {
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  if (length <= 0) return false;
  const std::size_t at = text.size();
  text.resize(at + static_cast<std::size_t>(length));
  const int written = ::MultiByteToWideChar(codePage, flags, bytes.data(), size,
                                            reinterpret_cast<wchar_t*>(text.data() + at), length);
  text.resize(at + static_cast<std::size_t>(written > 0 ? written : 0));
  return written > 0;
}

}  // namespace

namespace windows {

void ReadAnsiCodePage() { SystemAnsiCodePage(); }

}  // namespace windows

CodePage SystemAnsiCodePage() {
  // Read once, at process start or, in a test program that never started
  // the process, at its first use; threads that search files read it too,
  // and a function's static is made once whichever thread comes first.
  static const CodePage ansiCodePage = static_cast<CodePage>(::GetACP());
  return ansiCodePage;
}

CodePage SystemOemCodePage() { return static_cast<CodePage>(::GetOEMCP()); }
CodePage ConsoleInputCodePage() { return static_cast<CodePage>(::GetConsoleCP()); }
CodePage ConsoleOutputCodePage() { return static_cast<CodePage>(::GetConsoleOutputCP()); }

int MaxCharacterSize(CodePage codePage) {
  // A page the system does not know is taken as the most demanding kind, one
  // whose characters may take two bytes.
  CPINFO info;
  if (!::GetCPInfo(codePage, &info)) return 2;
  return static_cast<int>(info.MaxCharSize);
}

void AppendMultiByteAsWide(CodePage codePage, std::string_view bytes, Text& text) {
  // No flags: bytes that the code page does not define become the system's
  // default character for them, and the conversion never fails. A run that
  // is refused all the same (a code page the system does not know) adds
  // nothing.
  while (!bytes.empty()) {
    const std::size_t length = ByteRunLength(bytes);
    AppendRun(codePage, 0, bytes.substr(0, length), text);
    bytes.remove_prefix(length);
  }
}

Text MultiByteToWideChar(CodePage codePage, std::string_view bytes) {
  Text text;
  AppendMultiByteAsWide(codePage, bytes, text);
  return text;
}

void AppendWideAsMultiByte(CodePage codePage, TextView text, std::string& bytes) {
  // No flags and no default character given: what the code page lacks
  // becomes its best-fit or default character.
  while (!text.empty()) {
    const std::size_t runLength = TextRunLength(text);
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int size = static_cast<int>(runLength);
    const int length = ::WideCharToMultiByte(codePage, 0, wide, size, nullptr, 0, nullptr, nullptr);
    if (length > 0) {
      const std::size_t at = bytes.size();
      bytes.resize(at + static_cast<std::size_t>(length));
      const int written =
          ::WideCharToMultiByte(codePage, 0, wide, size, bytes.data() + at, length, nullptr, nullptr);
      bytes.resize(at + static_cast<std::size_t>(written > 0 ? written : 0));
    }
    text.remove_prefix(runLength);
  }
}

std::string WideCharToMultiByte(CodePage codePage, TextView text) {
  std::string bytes;
  AppendWideAsMultiByte(codePage, text, bytes);
  return bytes;
}

}  // namespace tarnwick::platform
