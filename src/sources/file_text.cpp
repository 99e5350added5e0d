/*
 * Turns a file's bytes into lines in three steps: read to the end, decode by the leading mark,
 * split at line ends. LoadTextLines runs the three in that order and holds the whole file in
 * memory. Failures leave through the Raise functions, so a caller that gets a result has the
 * complete text. Nothing is kept between calls.
 */
#include "sources/file_text.h"

#include <string>

#include "common/errors.h"
#include "platform/platform.h"

namespace tarnwick {

namespace {

bool StartsWith(std::string_view bytes, std::string_view mark) {
  return bytes.size() >= mark.size() && bytes.substr(0, mark.size()) == mark;
}

Text DecodeUtf16(std::string_view bytes, bool bigEndian) {
  // One byte is not a code unit and raises; zero bytes, a file with only its mark, give an empty
  // text. Of five bytes the division keeps two units and ignores the fifth.
  if (bytes.size() == 1) RaiseEncodingError();
  Text text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto first = static_cast<unsigned char>(bytes[2 * i]);
    const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
    // Bytes 41 00 become 0x0041 in little-endian order and 0x4100 in big-endian order.
    text[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  }
  return text;
}

// The system's text for a failed open, without trailing spaces, control
// characters and full stops, so that the message can add its own.
Text TrimmedSystemMessage(Text message) {
  while (!message.empty() && (message.back() <= u' ' || message.back() == u'.')) message.pop_back();
  return message;
}

std::string ReadToEnd(platform::ReadOnlyFile& file) {
  std::string bytes;
  // Only a hint: /proc files report 0, pipes report nothing useful, and a
  // file may grow while it is read.
  bytes.reserve(static_cast<std::size_t>(file.SizeHint()) + 1);
  std::size_t chunk = 64 * 1024;
  for (;;) {
    // Doubling keeps the copying in proportion to the file's size. With nothing read and a hint of
    // 0, this reserves at least 65536 bytes.
    if (bytes.capacity() - bytes.size() < chunk) bytes.reserve(bytes.size() * 2 + chunk);
    const std::size_t used = bytes.size();
    // The string is stretched over its whole capacity so that the read may write there, then cut
    // back to the bytes that arrived.
    bytes.resize(bytes.capacity());
    const platform::IoResult result = file.Read(bytes.data() + used, bytes.size() - used);
    bytes.resize(used + result.count);
    if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
    // A short read just goes round again; only a count of zero ends the file. The error test comes
    // first because a failed read may also count zero.
    if (result.count == 0) return bytes;
  }
}

}  // namespace

void RaiseEncodingError() {
  Raise(ErrorKind::EEncodingError,
        u"No mapping for the Unicode character exists in the target multi-byte code page");
}

void RaiseFileOpenError(TextView sourceName, const platform::FileOpening& opening) {
  Raise(ErrorKind::EFOpenError, u"Cannot open file \"" + platform::GetFullPathName(sourceName) +
                                    u"\". " + TrimmedSystemMessage(opening.systemMessage));
}

Text ExtractDirectoryPart(TextView filePattern) {
  const std::size_t separator = filePattern.find_last_of(platform::DirectoryPartEnds());
  return Text(separator == TextView::npos ? TextView() : filePattern.substr(0, separator + 1));
}

Text DecodeText(std::string_view bytes) {
  if (StartsWith(bytes, "\xEF\xBB\xBF")) {
    std::optional<Text> text =
        platform::MultiByteToWideCharStrict(platform::kUtf8CodePage, bytes.substr(3));
    if (!text) RaiseEncodingError();
    return std::move(*text);
  }
  if (StartsWith(bytes, "\xFF\xFE")) return DecodeUtf16(bytes.substr(2), false);
  if (StartsWith(bytes, "\xFE\xFF")) return DecodeUtf16(bytes.substr(2), true);
  return platform::MultiByteToWideChar(platform::SystemAnsiCodePage(), bytes);
}

std::vector<Text> SplitLines(TextView text) {
  std::vector<Text> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of(u"\r\n", at);
    if (end == TextView::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    at = end;
    // CR is tried before LF, so CR LF is passed in one turn. "a\r\n\nb" gives "a", an empty line
    // and "b".
    if (at < text.size() && text[at] == u'\r') ++at;
    if (at < text.size() && text[at] == u'\n') ++at;
  }
  return lines;
}

std::vector<Text> LoadTextLines(TextView sourceName) {
  std::string bytes;
  {
    platform::FileOpening opening = platform::FileOpening::Open(sourceName);
    if (!opening.file) RaiseFileOpenError(sourceName, opening);
    bytes = ReadToEnd(*opening.file);
  }  // closed here, before the text is decoded and its lines tested
  return SplitLines(DecodeText(bytes));
}

}  // namespace tarnwick
