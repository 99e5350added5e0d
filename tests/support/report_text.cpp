#include "support/report_text.h"

#include <algorithm>

namespace tarnwick::testing {

std::string ReportMessage(const std::string& errors) {
  const std::size_t first = errors.find("\r\n");
  if (first == std::string::npos) return "";
  const std::size_t second = errors.find("\r\n", first + 2);
  return errors.substr(first + 2, second == std::string::npos ? std::string::npos : second - first - 2);
}

// The first line with its code offset (" at " and eight upper-case hex
// digits and a full stop) masked, since it changes with every build.
std::string ReportHeadline(const std::string& errors) {
  std::string line = errors.substr(0, errors.find("\r\n"));
  const auto isOffsetDigit = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  for (std::size_t at = line.find(" at "); at != std::string::npos; at = line.find(" at ", at + 1)) {
    const std::size_t digits = at + 4;
    if (digits + 9 > line.size() || line[digits + 8] != '.') continue;
    if (std::all_of(line.begin() + static_cast<std::ptrdiff_t>(digits),
                    line.begin() + static_cast<std::ptrdiff_t>(digits + 8), isOffsetDigit)) {
      line.replace(digits, 8, "XXXXXXXX");
    }
  }
  return line;
}

}  // namespace tarnwick::testing
