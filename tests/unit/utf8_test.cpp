#include "platform/utf8.h"

#include <gtest/gtest.h>

#include "support/case_name.h"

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
        DecodeCase{"12345678\xC3\xA9" "abcdefgh\xF5", u"12345678\u00E9abcdefgh\uFFFD", false}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) {
      const DecodeCase& c = param.param;
      return tarnwick::testing::CaseName({c.bytes});
    });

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

// ASCII is taken many bytes at a time: a byte that is not ASCII is seen
// wherever it falls in a run, at every distance from the start and the end.
TEST(AsciiRunTest, ANonAsciiByteIsSeenAtEveryPlace) {
  for (std::size_t size = 1; size <= 80; ++size) {
    for (std::size_t at = 0; at < size; ++at) {
      std::string bytes(size, 'a');
      bytes[at] = '\xFF';
      EXPECT_EQ(WellFormedPrefix(bytes), at) << size << " bytes, 0xFF at " << at;
      Text expected(size, u'a');
      expected[at] = u'\uFFFD';
      Text decoded;
      Decode(bytes, IllFormed::Replace, decoded);
      EXPECT_EQ(decoded, expected) << size << " bytes, 0xFF at " << at;
    }
  }
}

// Only the start of a sequence that more bytes could finish is unfinished:
// a continuation byte or any other byte that cannot lead one is ill-formed
// alone, and a whole sequence is finished.
TEST(UnfinishedTest, OnlyStartsThatMoreBytesCouldFinish) {
  struct Case {
    std::string_view bytes;
    bool unfinished;
  };
  const Case cases[] = {
      {"\xC3", true},  {"\xE2\x82", true},  {"\xF0\x9F\x98", true}, {"\xAC", false},
      {"\x82\xAC", false}, {"\xE2\x82\xAC", false}, {"\xFF", false},       {"\xC0", false},
      {"\xED\xA0", false}, {"a", false},          {"\xC3\xA9\xE2", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUnfinishedSequence(c.bytes), c.unfinished) << ::testing::PrintToString(std::string(c.bytes));
  }
}

// A point is at rest once every lead byte before it has had the bytes it
// announces, well-formed or not: what follows can no longer join a sequence.
TEST(PrefixAtRestTest, EndsBeforeEveryLeadThatReachesPastTheEnd) {
  struct Case {
    std::string_view bytes;  // after "ab"
    std::size_t held;        // bytes past the prefix at rest
  };
  const Case cases[] = {
      {"", 0},          {"\xC3\xA9", 0},     {"\xC3", 1},         {"\xE2\x82", 2},
      {"\xE2\x82\xAC", 0}, {"\xF0\x9F\x98", 3}, {"\xED\xA0\x80", 0}, {"\xED\xA0", 2},
      {"\xF0" "a", 2},     {"\xF0" "ab", 3},     {"\xF0" "abc", 0},       {"\x80\xBF", 0},
      {"\xFF", 1},        {"\xC0", 1},          {"\xF0\xF0\xF0\xF0", 4},
  };
  for (const Case& c : cases) {
    const std::string bytes = "ab" + std::string(c.bytes);
    EXPECT_EQ(bytes.size() - PrefixAtRest(bytes), c.held) << ::testing::PrintToString(bytes);
  }
  // From a point on: the ends before it are not looked at, and 0 means that
  // none after it is at rest.
  EXPECT_EQ(PrefixAtRest("\xF0\xF0\xF0\xF0" "abc", 4), 7u);
  EXPECT_EQ(PrefixAtRest("\xF0\xF0\xF0\xF0" "ab", 4), 0u);
  EXPECT_EQ(PrefixAtRest("ab\xF0\xF0", 2), 0u);
  EXPECT_EQ(PrefixAtRest("ab\xC3\xA9\xF0", 3), 4u);
}

}  // namespace
}  // namespace tarnwick::platform::utf8
