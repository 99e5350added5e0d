#include "reference/whole_file.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace tarnwick::reference {
namespace {

struct DecodeCase {
  std::string bytes;
  Text text;
};

class DecodeTextTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, ByByteOrderMark) { EXPECT_EQ(DecodeText(GetParam().bytes), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTextTest,
    ::testing::Values(
        DecodeCase{"", u""},
        DecodeCase{"\xEF\xBB\xBF", u""},
        DecodeCase{"\xFF\xFE", u""},
        DecodeCase{"\xFE\xFF", u""},
        DecodeCase{"\xEF\xBB\xBF\xC3\xA9", u"\u00E9"},
        DecodeCase{"\xC3\xA9", u"\u00E9"},
        DecodeCase{"\xEF\xBB", u"\uFFFD"},  // an incomplete mark is ordinary text
        DecodeCase{"\xC3(", u"\uFFFD("},
        DecodeCase{std::string("\xFF\xFE" "a\0b\0", 6), u"ab"},
        DecodeCase{std::string("\xFE\xFF\0a\0b", 6), u"ab"},
        DecodeCase{std::string("\xFF\xFE" "a\0x", 5), u"a"},  // odd last byte dropped
        DecodeCase{std::string("\xFF\xFE\x00\xD8" "a\0", 6), Text{char16_t(0xD800), u'a'}},
        DecodeCase{std::string("\xFF\xFE\0\0", 4), Text(1, u'\0')},
        DecodeCase{"\xFE\xFF\xFF\xFE", u"\uFFFE"}));

TEST(DecodeTextTest, MalformedAfterUtf8MarkOrOneByteAfterUtf16Mark) {
  for (const std::string bytes : {"\xEF\xBB\xBF" "ok\n\x80", "\xEF\xBB\xBF\xED\xA0\x80",
                                  "\xEF\xBB\xBF\xC0\xAF", "\xEF\xBB\xBF\xF4\x90\x80\x80",
                                  "\xEF\xBB\xBF\xE2\x82", "\xFF\xFEx", "\xFE\xFFx"}) {
    try {
      DecodeText(bytes);
      ADD_FAILURE() << "decoded " << bytes;
    } catch (const Error& error) {
      EXPECT_EQ(error.Kind(), ErrorKind::EEncodingError);
      EXPECT_EQ(error.Message(),
                u"No mapping for the Unicode character exists in the target multi-byte code page");
    }
  }
}

}  // namespace
}  // namespace tarnwick::reference
