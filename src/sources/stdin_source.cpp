#include "sources/stdin_source.h"

#include <cstring>
#include <utility>

#include "common/errors.h"

namespace tarnwick {

namespace {

constexpr char kEndMark = 0x1A;

// The first CR or 0x1A in [from, to), or `to`: the common block holds
// neither, and then this is all the work the rules take.
const char* FindCrOrEndMark(const char* from, const char* to) {
  const void* cr = std::memchr(from, '\r', static_cast<std::size_t>(to - from));
  const char* limit = cr != nullptr ? static_cast<const char*>(cr) : to;
  const void* mark = std::memchr(from, kEndMark, static_cast<std::size_t>(limit - from));
  return mark != nullptr ? static_cast<const char*>(mark) : limit;
}

}  // namespace

StdinSource::StdinSource(platform::ByteStream& stream, std::function<void()> beforeWaiting)
    : stream_(stream), beforeWaiting_(std::move(beforeWaiting)) {
  const platform::FileType type = stream_.Type();
  traits_.name = kStdinName;
  traits_.encoding = SourceEncoding::CodePage;
  // A console delivers bytes in its own code page; anything else in the
  // system's.
  traits_.codePage = type == platform::FileType::Char ? platform::ConsoleInputCodePage()
                                                      : platform::SystemAnsiCodePage();
  traits_.canReadAgain = false;
  traits_.readToEnd = true;
  mayWait_ = type == platform::FileType::Pipe || type == platform::FileType::Char;
}

std::size_t StdinSource::Read(char* into, std::size_t room) {
  while (!ended_ && room > 0) {
    if (mayWait_ && beforeWaiting_) beforeWaiting_();
    const platform::IoResult result = stream_.Read(into, room);
    if (result.error != platform::error_code::kNone) RaiseInOutError(result.error);
    if (result.count == 0) {
      if (atLineStart_) {
        ended_ = true;
        break;
      }
      into[0] = '\n';
      atLineStart_ = true;
      return 1;
    }
    const std::size_t kept = ApplyLineRules(into, result.count);
    // A read of CRs alone leaves nothing, which must not look like the end.
    if (kept > 0) return kept;
  }
  return 0;
}

void StdinSource::ReadFrom(std::uint64_t) { RaiseInOutError(platform::error_code::kIoDevice); }

std::size_t StdinSource::ApplyLineRules(char* bytes, std::size_t count) {
  std::size_t kept = 0;
  std::size_t at = 0;
  while (at < count) {
    const char* special = FindCrOrEndMark(bytes + at, bytes + count);
    const std::size_t plain = static_cast<std::size_t>(special - (bytes + at));
    if (plain > 0) {
      if (kept != at) std::memmove(bytes + kept, bytes + at, plain);
      kept += plain;
      at += plain;
      atLineStart_ = bytes[kept - 1] == '\n';
    }
    if (at == count) break;
    if (bytes[at] == '\r') {
      atLineStart_ = false;
      ++at;
      continue;
    }
    // A 0x1A.
    if (atLineStart_) {
      // The input ends here: a seekable input is left just after its end
      // mark, so that the bytes behind it stay for whoever reads the handle
      // next.
      ended_ = true;
      stream_.SeekBack(count - at - 1);
      return kept;
    }
    bytes[kept++] = '\n';
    ++at;
    atLineStart_ = true;
  }
  return kept;
}

}  // namespace tarnwick
