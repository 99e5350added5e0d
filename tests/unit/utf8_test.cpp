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

// Only the start of a sequence that more bytes could finish is unfinished:
// a continuation byte or any other byte that cannot lead one is ill-formed
// alone, and a whole sequence is finished.
TEST(UnfinishedTest, OnlyStartsThatMoreBytesCouldFinish) {
  struct Case {
    std::string_view bytes;
    bool unfinished;
    std::size_t tail;  // UnfinishedTail of "ab" followed by the bytes
  };
  const Case cases[] = {
      {"\xC3", true, 1},          {"\xE2\x82", true, 2},     {"\xF0\x9F\x98", true, 3},
      {"\xAC", false, 0},         {"\x82\xAC", false, 0},   {"\xE2\x82\xAC", false, 0},
      {"\xFF", false, 0},         {"\xC0", false, 0},         {"\xED\xA0", false, 0},
      {"a", false, 0},             {"\xC3\xA9\xE2", false, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUnfinishedSequence(c.bytes), c.unfinished) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(UnfinishedTail("ab" + std::string(c.bytes)), c.tail) << testing::PrintToString(std::string(c.bytes));
  }
}

}  // namespace
}  // namespace tarnwick::platform::utf8
