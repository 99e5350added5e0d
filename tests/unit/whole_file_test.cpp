/*
 * Checks how DecodeText turns raw bytes into UTF-16 text. A byte order mark selects UTF-8 or
 * either byte order of UTF-16 and does not appear in the result; without a mark the system code
 * page decides. Two tables drive the parameterized tests, and a plain loop covers the input that
 * raises an error. Malformed UTF-8 is treated differently on the two paths: it becomes U+FFFD
 * without a mark, but raises EEncodingError after one.
 */
#include "reference/whole_file.h"

#include <gtest/gtest.h>

#include "common/errors.h"
#include "platform/platform.h"
#include "support/case_name.h"
#include "support/raises_error.h"

namespace tarnwick::reference {
namespace {

struct DecodeCase {
  // Rows with zero bytes in them pass an explicit length, since a string built from a bare literal
  // ends at the first zero.
  std::string bytes;
  Text text;
};

class DecodeTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, ByByteOrderMark) { EXPECT_EQ(DecodeText(GetParam().bytes), GetParam().text); }

// UTF-16 units are taken as they stand: FF FE 00 D8 61 00 gives the lone surrogate D800 and then
// "a", and after FE FF the bytes FF FE are the unit U+FFFE, not a second mark. Some literals are
// split before an "a" because a hex escape would take it as one more digit.
INSTANTIATE_TEST_SUITE_P(Table, DecodeTextTest,
                         ::testing::Values(DecodeCase{"", u""}, DecodeCase{"\xEF\xBB\xBF", u""},
                                           DecodeCase{"\xFF\xFE", u""}, DecodeCase{"\xFE\xFF", u""},
                                           DecodeCase{"\xEF\xBB\xBF\xC3\xA9", u"\u00E9"},
                                           DecodeCase{std::string("\xFF\xFE"
                                                                  "a\0b\0",
                                                                  6),
                                                      u"ab"},
                                           DecodeCase{std::string("\xFE\xFF\0a\0b", 6), u"ab"},
                                           DecodeCase{std::string("\xFF\xFE"
                                                                  "a\0x",
                                                                  5),
                                                      u"a"},  // odd last byte dropped
                                           DecodeCase{std::string("\xFF\xFE\x00\xD8"
                                                                  "a\0",
                                                                  6),
                                                      Text{char16_t(0xD800), u'a'}},
                                           DecodeCase{std::string("\xFF\xFE\0\0", 4), Text(1, u'\0')},
                                           DecodeCase{"\xFE\xFF\xFF\xFE", u"\uFFFE"}),
                         [](const ::testing::TestParamInfo<DecodeCase>& param) {
                           const DecodeCase& c = param.param;
                           // Test names must be unique within a suite; the input bytes differ in
                           // every row.
                           return tarnwick::testing::CaseName({c.bytes});
                         });

// Files without a mark are read in the system's code page: UTF-8 on Linux,
// the ANSI code page on Windows (1252 under the test locale).
struct UnmarkedCase {
  std::string bytes;
  Text inUtf8;
  Text in1252;
};

class UnmarkedTextTest : public ::testing::TestWithParam<UnmarkedCase> {};

TEST_P(UnmarkedTextTest, InTheSystemCodePage) {
  switch (platform::SystemAnsiCodePage()) {
    case platform::kUtf8CodePage: EXPECT_EQ(DecodeText(GetParam().bytes), GetParam().inUtf8); break;
    case 1252: EXPECT_EQ(DecodeText(GetParam().bytes), GetParam().in1252); break;
    default: GTEST_SKIP() << "no expectations for code page " << platform::SystemAnsiCodePage();
  }
}

// As UTF-8, EF BB is one truncated sequence and gives a single U+FFFD, while 80 and 9F are two
// stray continuation bytes and give one each. The "(" after C3 cannot continue the sequence, so it
// is kept. In 1252 each of these bytes is a character of its own.
INSTANTIATE_TEST_SUITE_P(Table, UnmarkedTextTest,
                         ::testing::Values(UnmarkedCase{"\xC3\xA9", u"\u00E9", u"\u00C3\u00A9"},
                                           UnmarkedCase{"\xEF\xBB", u"\uFFFD",
                                                        u"\u00EF\u00BB"},  // an incomplete mark is ordinary text
                                           UnmarkedCase{"\xC3(", u"\uFFFD(", u"\u00C3("},
                                           UnmarkedCase{"\x80\x9F", u"\uFFFD\uFFFD", u"\u20AC\u0178"}),
                         [](const ::testing::TestParamInfo<UnmarkedCase>& param) {
                           const UnmarkedCase& c = param.param;
                           return tarnwick::testing::CaseName({c.bytes});
                         });

// One byte after a UTF-16 mark raises, while the odd byte of FF FE 61 00 78 in the table above is
// dropped: there a whole unit comes before it.
TEST(DecodeTextTest, MalformedAfterUtf8MarkOrOneByteAfterUtf16Mark) {
  for (const std::string bytes :
       {"\xEF\xBB\xBF"
        "ok\n\x80",
        "\xEF\xBB\xBF\xED\xA0\x80", "\xEF\xBB\xBF\xC0\xAF", "\xEF\xBB\xBF\xF4\x90\x80\x80",
        "\xEF\xBB\xBF\xE2\x82", "\xFF\xFEx", "\xFE\xFFx"}) {
    EXPECT_TRUE(testing::RaisesError(
        ErrorKind::EEncodingError,
        u"No mapping for the Unicode character exists in the target multi-byte code page",
        [&] { DecodeText(bytes); }))
        << ::testing::PrintToString(bytes);
  }
}

}  // namespace
}  // namespace tarnwick::reference
