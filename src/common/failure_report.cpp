#include "common/failure_report.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace tarnwick {

namespace {

Text HexOffset(std::uint32_t offset) {
  // Eight digits and the terminating NUL: 0x1A2B gives 00001A2B.
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(offset));
  return AsciiText(digits);
}

}  // namespace

Text FormatFailureReport(ErrorKind kind, TextView moduleName, std::uint32_t codeOffset, TextView message) {
  Text report = u"Exception ";
  report += AsciiText(ErrorKindName(kind));
  report += u" in module ";
  report += moduleName;
  report += u" at ";
  report += HexOffset(codeOffset);
  report += u".\r\n";
  report += message;
  if (!message.empty() && message.back() != u'.') report += u'.';
  report += u"\r\n";
  // The cut keeps an enormous message (a file name of thousands of
  // characters) from flooding standard error; the last line end still comes.
  if (report.size() > kFailureReportLimit) report.resize(kFailureReportLimit);
  report += u"\r\n";
  return report;
}

void WriteFailureReport(ErrorKind kind, TextView message, const void* raiseSite,
                        platform::ByteStream& errorStream) {
  const Text report =
      FormatFailureReport(kind, platform::ModuleFileName(), platform::CodeOffset(raiseSite), message);
  const std::string bytes = platform::WideCharToMultiByte(platform::SystemOemCodePage(), report);
  errorStream.Write(bytes.data(), bytes.size());
}

}  // namespace tarnwick
