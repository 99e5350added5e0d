// The errors that end a run. Each carries its kind, its message and the code
// address where it was raised; none is caught anywhere but the entry point.
#pragma once

#include <exception>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

enum class ErrorKind {
  EInOutError,              // a failed read or write of a standard stream
  ERegularExpressionError,  // an empty pattern, or one the regex engine rejects
  EIntOverflow,             // the match count would pass the largest 32-bit value
  EFOpenError,              // a file that cannot be opened
  EEncodingError,           // a file whose bytes cannot be converted to text
  EOutOfMemory,
};

// The kind's name as the failure report shows it, e.g. "EInOutError".
std::string_view ErrorKindName(ErrorKind kind);

class Error : public std::exception {
 public:
  Error(ErrorKind kind, Text message, const void* raiseSite)
      : kind_(kind), message_(std::move(message)), raiseSite_(raiseSite) {}

  ErrorKind Kind() const { return kind_; }
  const Text& Message() const { return message_; }
  const void* RaiseSite() const { return raiseSite_; }
  const char* what() const noexcept override { return "tarnwick error"; }

 private:
  ErrorKind kind_;
  Text message_;
  const void* raiseSite_;
};

// Every error is raised by one of these. Each throws an Error whose raise
// site is its caller's call, so that the failure report names the place in
// the program that gave up; a place that gives up calls one of them itself,
// never through a helper of its own, which would be named instead.
[[noreturn]] void Raise(ErrorKind kind, Text message);
// An EInOutError with the message that the I/O error table gives `code`.
[[noreturn]] void RaiseInOutError(platform::ErrorCode code);
// EEncodingError: a file's bytes cannot be converted to text.
[[noreturn]] void RaiseEncodingError();
// EFOpenError for a file that could not be opened, naming it by its full path.
[[noreturn]] void RaiseFileOpenError(TextView fileName, const platform::FileOpening& opening);
// EIntOverflow: the match count would pass the largest 32-bit value.
[[noreturn]] void RaiseIntOverflow();

// The message of an EInOutError with this platform error code.
Text InOutErrorMessage(platform::ErrorCode code);

}  // namespace tarnwick
