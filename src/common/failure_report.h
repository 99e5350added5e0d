// The report that ends a failed run, written to standard error.
#pragma once

#include <cstdint>

#include "common/errors.h"
#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

// The longest report text, in code units, before the closing line end.
inline constexpr std::size_t kFailureReportLimit = 1024;

// The report's three lines: the error kind, module and code offset; the
// message with a closing full stop; an empty line. Each ends with CR LF.
Text FormatFailureReport(ErrorKind kind, TextView moduleName, std::uint32_t codeOffset, TextView message);

// Writes the report to `errorStream` (standard error), unbuffered, in the OEM
// code page. A failed write is not reported: there is nowhere left to report it.
void WriteFailureReport(ErrorKind kind, TextView message, const void* raiseSite,
                        platform::ByteStream& errorStream);

}  // namespace tarnwick
