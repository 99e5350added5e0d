#include "reference/whole_file.h"

#include <optional>
#include <string>

#include "common/errors.h"
#include "common/line_ends.h"
#include "platform/platform.h"
#include "sources/byte_order_mark.h"
#include "common/utf16_units.h"

namespace tarnwick::reference {

namespace {

std::string ReadToEnd(platform::ReadOnlyFile& file) {
  std::string bytes;
  // Only a hint: /proc files report 0, pipes report nothing useful, and a
  // file may grow while it is read.
  bytes.reserve(static_cast<std::size_t>(file.SizeHint()) + 1);
  std::size_t chunk = 64 * 1024;
  for (;;) {
    if (bytes.capacity() - bytes.size() < chunk) bytes.reserve(bytes.size() * 2 + chunk);
    const std::size_t used = bytes.size();
    bytes.resize(bytes.capacity());
    const platform::IoResult result = file.Read(bytes.data() + used, bytes.size() - used);
    bytes.resize(used + result.count);
    if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
    if (result.count == 0) return bytes;
  }
}

}  // namespace

Text DecodeText(std::string_view bytes) {
  const ByteOrderMark mark = SniffByteOrderMark(bytes);
  const std::string_view rest = bytes.substr(mark.length);
  switch (mark.encoding) {
    case FileEncoding::Utf8Mark: {
      std::optional<Text> text = platform::MultiByteToWideCharStrict(platform::kUtf8CodePage, rest);
      if (!text) RaiseEncodingError();
      return std::move(*text);
    }
    case FileEncoding::Utf16LittleEndian:
    case FileEncoding::Utf16BigEndian: {
      if (rest.size() == 1) RaiseEncodingError();
      Text text;
      text.resize(rest.size() / 2);
      CopyUtf16Units(rest, mark.encoding == FileEncoding::Utf16BigEndian, text.data());
      return text;
    }
    case FileEncoding::SystemCodePage: break;
  }
  return platform::MultiByteToWideChar(platform::SystemAnsiCodePage(), bytes);
}

std::vector<Text> LoadTextLines(TextView sourceName) {
  std::string bytes;
  {
    platform::FileOpening opening = platform::FileOpening::Open(sourceName);
    if (!opening.file) RaiseFileOpenError(sourceName, opening);
    bytes = ReadToEnd(*opening.file);
  }  // closed here, before the text is decoded and its lines tested
  return SplitLines(TextView(DecodeText(bytes)));
}

}  // namespace tarnwick::reference
