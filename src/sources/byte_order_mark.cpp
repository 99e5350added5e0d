/*
 * Matches a file's first bytes against three fixed marks.
 */
#include "sources/byte_order_mark.h"

namespace tarnwick {

ByteOrderMark SniffByteOrderMark(std::string_view start) {
  // substr stops at the end of the text, so a start shorter than the mark compares unequal.
  auto startsWith = [&](std::string_view mark) { return start.substr(0, mark.size()) == mark; };
  if (startsWith("\xEF\xBB\xBF")) return {FileEncoding::Utf8Mark, 3};
  if (startsWith("\xFF\xFE")) return {FileEncoding::Utf16LittleEndian, 2};
  if (startsWith("\xFE\xFF")) return {FileEncoding::Utf16BigEndian, 2};
  return {};
}

}  // namespace tarnwick
