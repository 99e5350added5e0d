// The Windows headers, included one way by every file of this backend: no
// min/max macros, and only the parts of the API the backend calls.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The ANSI/wide switch macro would rename platform::GetFullPathName; the
// backend calls the wide function by its own name.
#undef GetFullPathName

#include <cstdint>

#include "platform/text.h"

namespace tarnwick::platform::windows {

// A text as the API's wide strings: char16_t and wchar_t are both UTF-16 code
// units on Windows, so the same storage is read as either.
inline const wchar_t* Wide(const Text& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
inline Text FromWide(const wchar_t* text, std::size_t length) {
  return Text(reinterpret_cast<const char16_t*>(text), length);
}

// The HANDLE that ReadOnlyFile keeps as an integer, and back.
inline HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
inline std::intptr_t AsInteger(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// FormatMessageW's text for a Windows error code, in the user's language;
// empty when the system has none.
Text SystemMessage(DWORD error);

// GetACP, read when the process starts and kept for the whole run.
void ReadAnsiCodePage();

}  // namespace tarnwick::platform::windows
