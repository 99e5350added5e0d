// Whether an action raises the program's Error of a given kind and message.
// A test writes EXPECT_TRUE(RaisesError(kind, message, [&] { ... })), so that
// a failure is reported at the test's own line with what was raised instead.
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/text.h"

namespace tarnwick::testing {

inline ::testing::AssertionResult RaisesError(ErrorKind kind, TextView message,
                                              const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    if (error.Kind() == kind && error.Message() == message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "raised " << ErrorKindName(error.Kind()) << " " << ::testing::PrintToString(error.Message())
           << ", expected " << ErrorKindName(kind) << " " << ::testing::PrintToString(Text(message));
  }
  return ::testing::AssertionFailure() << "no error raised";
}

}  // namespace tarnwick::testing
