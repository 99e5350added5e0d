#include "common/errors.h"

#include <string>

namespace tarnwick {

std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::EInOutError: return "EInOutError";
    case ErrorKind::ERegularExpressionError: return "ERegularExpressionError";
    case ErrorKind::EIntOverflow: return "EIntOverflow";
    case ErrorKind::EFOpenError: return "EFOpenError";
    case ErrorKind::EEncodingError: return "EEncodingError";
    case ErrorKind::EOutOfMemory: return "EOutOfMemory";
  }
  return "Exception";
}

Text InOutErrorMessage(platform::ErrorCode code) {
  switch (code) {
    case 2: return u"File not found";
    case 3: return u"Invalid filename";
    case 4: return u"Too many open files";
    case 5: return u"File access denied";
    case 100: return u"Read beyond end of file";
    case 101: return u"Disk full";
    case 106: return u"Invalid numeric input";
    default: return u"I/O error " + AsciiText(std::to_string(code));
  }
}

namespace {

// The caller's call instruction, one byte before the return address: the
// return address itself may already lie in code of the next source line, or,
// since a call that does not return can be a function's last instruction, in
// the next function.
const void* CallSite(const void* returnAddress) {
  return static_cast<const char*>(returnAddress) - 1;
}

}  // namespace

// Not inlined: the return address must be the caller's call site.
[[noreturn]] __attribute__((noinline)) void Raise(ErrorKind kind, Text message) {
  throw Error(kind, std::move(message), CallSite(__builtin_return_address(0)));
}

[[noreturn]] __attribute__((noinline)) void RaiseInOutError(platform::ErrorCode code) {
  throw Error(ErrorKind::EInOutError, InOutErrorMessage(code), CallSite(__builtin_return_address(0)));
}

}  // namespace tarnwick
