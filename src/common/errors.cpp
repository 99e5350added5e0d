#include "common/errors.h"

#include <string>

#include "platform/compiler.h"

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

namespace {

// Numbers of the I/O error table that are no Windows error code: run-time
// error numbers of their own, which no platform code takes.
constexpr platform::ErrorCode kReadBeyondEndOfFile = 100;
constexpr platform::ErrorCode kInvalidNumericInput = 106;

}  // namespace

Text InOutErrorMessage(platform::ErrorCode code) {
  namespace codes = platform::error_code;
  switch (code) {
    case codes::kFileNotFound: return u"File not found";
    case codes::kPathNotFound: return u"Invalid filename";
    case codes::kTooManyOpenFiles: return u"Too many open files";
    case codes::kAccessDenied: return u"File access denied";
    case kReadBeyondEndOfFile: return u"Read beyond end of file";
    case codes::kDiskFull: return u"Disk full";
    case kInvalidNumericInput: return u"Invalid numeric input";
    default: return u"I/O error " + AsciiText(std::to_string(code));
  }
}

namespace {

// The caller's call instruction, one byte before the return address: the
// return address itself may already lie in code of the next source line, or,
// since a call that does not return can be a function's last instruction, in
// the next function.
const void* CallSite(const void* returnAddress) { return static_cast<const char*>(returnAddress) - 1; }

// The system's text for a failed open, without trailing spaces, control
// characters and full stops, so that the message can add its own.
Text TrimmedSystemMessage(Text message) {
  while (!message.empty() && (message.back() <= u' ' || message.back() == u'.')) message.pop_back();
  return message;
}

}  // namespace

// Each is kept out of line: its return address must be its caller's call site.

[[noreturn]] TARNWICK_NOINLINE void Raise(ErrorKind kind, Text message) {
  throw Error(kind, std::move(message), CallSite(TARNWICK_RETURN_ADDRESS()));
}

[[noreturn]] TARNWICK_NOINLINE void RaiseInOutError(platform::ErrorCode code) {
  throw Error(ErrorKind::EInOutError, InOutErrorMessage(code), CallSite(TARNWICK_RETURN_ADDRESS()));
}

[[noreturn]] TARNWICK_NOINLINE void RaiseEncodingError() {
  throw Error(ErrorKind::EEncodingError,
              u"No mapping for the Unicode character exists in the target multi-byte code page",
              CallSite(TARNWICK_RETURN_ADDRESS()));
}

[[noreturn]] TARNWICK_NOINLINE void RaiseFileOpenError(TextView fileName, const platform::FileOpening& opening) {
  const void* site = CallSite(TARNWICK_RETURN_ADDRESS());
  throw Error(ErrorKind::EFOpenError,
              u"Cannot open file \"" + platform::GetFullPathName(fileName) + u"\". " +
                  TrimmedSystemMessage(opening.systemMessage),
              site);
}

[[noreturn]] TARNWICK_NOINLINE void RaiseIntOverflow() {
  throw Error(ErrorKind::EIntOverflow, u"Integer overflow", CallSite(TARNWICK_RETURN_ADDRESS()));
}

}  // namespace tarnwick
