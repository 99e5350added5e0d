// Process start and end, the command line, the module name and code offsets.
#include "platform/platform.h"
#include "platform/windows/windows_api.h"
#include "platform/windows_command_line.h"

namespace tarnwick::platform {

void StartProcess(int, char**) {
  // A console program that never shows a dialog box: not for a missing
  // drive or disk, not for a fault, not for a file that cannot be opened.
  // Every report goes to the standard streams.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  windows::ReadAnsiCodePage();
}

std::vector<Text> CommandLineArguments() {
  // Windows hands a program one string; the splitting is ours.
  const wchar_t* line = ::GetCommandLineW();
  if (line == nullptr) return {};
  return SplitWindowsCommandLine(reinterpret_cast<const char16_t*>(line));
}

Text ModuleFileName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return Text();
    // A result that fills the whole buffer may have been cut short.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/:");
  const std::size_t start = separator == std::wstring::npos ? 0 : separator + 1;
  return windows::FromWide(path.data() + start, path.size() - start);
}

std::uint32_t CodeOffset(const void* address) {
  const auto base = reinterpret_cast<std::uintptr_t>(::GetModuleHandleW(nullptr));
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  if (address == nullptr || base == 0 || at < base) return 0;
  return static_cast<std::uint32_t>(at - base);
}

void ExitProcess(int status) { ::ExitProcess(static_cast<UINT>(status)); }

}  // namespace tarnwick::platform
