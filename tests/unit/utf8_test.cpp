#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace tarnwick::platform::utf8 {
namespace {

struct DecodeCase {
  std::string bytes;
  Text replaced;                 // each maximal ill-formed subsequence -> U+FFFD
  bool wellFormed;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, ReplacesStrictAndLosslessAgree) {
  const DecodeCase& c = GetParam();
  Text replaced;
  ASSERT_TRUE(Decode(c.bytes, IllFormed::Replace, replaced));
  EXPECT_EQ(replaced, c.replaced);

  Text strict;
  EXPECT_EQ(Decode(c.bytes, IllFormed::Strict, strict), c.wellFormed);
  EXPECT_EQ(WellFormedPrefix(c.bytes) == c.bytes.size(), c.wellFormed);

  // Lossless decoding converts back to the very same bytes.
  Text lossless;
  ASSERT_TRUE(Decode(c.bytes, IllFormed::Lossless, lossless));
  std::string back;
  Encode(lossless, back);
  EXPECT_EQ(back, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeTest,
    ::testing::Values(
        DecodeCase{"", u"", true},
        DecodeCase{"plain ascii text!", u"plain ascii text!", true},
        DecodeCase{"\xC3\xA9", u"\u00E9", true},
        DecodeCase{"\xE2\x82\xAC", u"\u20AC", true},
        DecodeCase{"\xF0\x9F\x98\x80", u"\U0001F600", true},
        DecodeCase{"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        DecodeCase{"a\x80z", u"a\uFFFDz", false},                  // stray continuation
        DecodeCase{"\xC0\xAF", u"\uFFFD\uFFFD", false},             // overlong lead
        DecodeCase{"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},   // overlong 3-byte
        DecodeCase{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},   // encoded surrogate
        DecodeCase{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
        DecodeCase{"\xE2\x82", u"\uFFFD", false},                   // truncated: one U+FFFD
        DecodeCase{"\xE2\x82z", u"\uFFFDz", false},
        DecodeCase{"\xF0\x9F\x98", u"\uFFFD", false},
        DecodeCase{"\xFF\xFE", u"\uFFFD\uFFFD", false},
        DecodeCase{"12345678\xC3\xA9" "abcdefgh\xF5", u"12345678\u00E9abcdefgh\uFFFD", false}));

TEST(EncodeTest, LoneSurrogatesBecomeTheirByteOrReplacement) {
  std::string bytes;
  Encode(Text{u'a', char16_t(0xDC80), char16_t(0xDCFF), char16_t(0xD800), u'b', char16_t(0xDC00)},
         bytes);
  EXPECT_EQ(bytes, "a\x80\xFF\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(EncodeTest, SurrogatePairsBecomeFourBytes) {
  std::string bytes;
  Encode(u"\U0001F600\u00E9", bytes);
  EXPECT_EQ(bytes, "\xF0\x9F\x98\x80\xC3\xA9");
}

}  // namespace
}  // namespace tarnwick::platform::utf8
