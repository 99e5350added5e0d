#include "support/report_text.h"

#include <regex>

namespace tarnwick::testing {

std::string ReportMessage(const std::string& errors) {
  const std::size_t first = errors.find("\r\n");
  if (first == std::string::npos) return "";
  const std::size_t second = errors.find("\r\n", first + 2);
  return errors.substr(first + 2, second == std::string::npos ? std::string::npos : second - first - 2);
}

std::string ReportHeadline(const std::string& errors) {
  const std::string line = errors.substr(0, errors.find("\r\n"));
  return std::regex_replace(line, std::regex(" at [0-9A-F]{8}\\."), " at XXXXXXXX.");
}

}  // namespace tarnwick::testing
