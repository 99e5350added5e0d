/*
 * Checks how SplitWindowsCommandLine cuts a command line into arguments, leaving out the program
 * name, which may itself be quoted.
 */
#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace tarnwick::platform {
namespace {

struct SplitCase {
  const char16_t* commandLine;
  std::vector<Text> arguments;
};

class SplitWindowsCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWindowsCommandLineTest, SplitsAsWindowsProgramsOfThisKindDo) {
  EXPECT_EQ(SplitWindowsCommandLine(GetParam().commandLine), GetParam().arguments);
}

// Control characters separate like blanks. Quotes only switch separation off and on, so ab"c d"e
// is one argument, and an open quote runs to the end. A backslash never escapes a quote: in a\"b
// c" it stays and the quote still opens, giving a\b c. Empty quotes yield no argument.
INSTANTIATE_TEST_SUITE_P(
    Table, SplitWindowsCommandLineTest,
    ::testing::Values(SplitCase{u"prog", {}}, SplitCase{u"prog a b", {u"a", u"b"}},
                      SplitCase{u"  prog \t a\x01\x1F b  ", {u"a", u"b"}},
                      SplitCase{u"\"C:\\Program Files\\t.exe\" x", {u"x"}},
                      SplitCase{u"prog \"two words\" x", {u"two words", u"x"}},
                      SplitCase{u"prog ab\"c d\"e", {u"abc de"}},
                      SplitCase{u"prog \"C:\\dir\\\" x", {u"C:\\dir\\", u"x"}},
                      SplitCase{u"prog \"unterminated rest", {u"unterminated rest"}},
                      SplitCase{u"prog \"\" a", {u"a"}}, SplitCase{u"prog \"\"\"\" \"\"a", {u"a"}},
                      SplitCase{u"prog a \"", {u"a"}}, SplitCase{u"prog a \" b", {u"a", u" b"}},
                      SplitCase{u"prog a\\\"b c\"", {u"a\\b c"}}, SplitCase{u"", {}}, SplitCase{u"\"", {}}),
    [](const ::testing::TestParamInfo<SplitCase>& param) {
      const SplitCase& c = param.param;
      return tarnwick::testing::CaseName({c.commandLine});
    });

}  // namespace
}  // namespace tarnwick::platform
