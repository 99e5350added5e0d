// Reading the failure report a run wrote to standard error.
#pragma once

#include <string>

namespace tarnwick::testing {

// The second line of a failure report (its message), without its CR LF.
std::string ReportMessage(const std::string& errors);
// The first line of a failure report, with the code offset masked as XXXXXXXX.
std::string ReportHeadline(const std::string& errors);

}  // namespace tarnwick::testing
