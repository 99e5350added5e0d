#include "platform/utf8.h"

#include <algorithm>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "support/case_name.h"

namespace tarnwick::platform::utf8 {
namespace {

struct DecodeCase {
  std::string bytes;
  Text replaced;  // each maximal ill-formed subsequence -> U+FFFD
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
    ::testing::Values(DecodeCase{"", u"", true}, DecodeCase{"plain ascii text!", u"plain ascii text!", true},
                      DecodeCase{"\xC3\xA9", u"\u00E9", true}, DecodeCase{"\xE2\x82\xAC", u"\u20AC", true},
                      DecodeCase{"\xF0\x9F\x98\x80", u"\U0001F600", true},
                      DecodeCase{"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
                      DecodeCase{"a\x80z", u"a\uFFFDz", false},                  // stray continuation
                      DecodeCase{"\xC0\xAF", u"\uFFFD\uFFFD", false},            // overlong lead
                      DecodeCase{"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},  // overlong 3-byte
                      DecodeCase{"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},  // encoded surrogate
                      DecodeCase{"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
                      DecodeCase{"\xE2\x82", u"\uFFFD", false},  // truncated: one U+FFFD
                      DecodeCase{"\xE2\x82z", u"\uFFFDz", false}, DecodeCase{"\xF0\x9F\x98", u"\uFFFD", false},
                      DecodeCase{"\xFF\xFE", u"\uFFFD\uFFFD", false},
                      DecodeCase{"12345678\xC3\xA9"
                                 "abcdefgh\xF5",
                                 u"12345678\u00E9abcdefgh\uFFFD", false}),
    [](const ::testing::TestParamInfo<DecodeCase>& param) {
      const DecodeCase& c = param.param;
      return tarnwick::testing::CaseName({c.bytes});
    });

TEST(EncodeTest, LoneSurrogatesBecomeTheirByteOrReplacement) {
  std::string bytes;
  Encode(Text{u'a', char16_t(0xDC80), char16_t(0xDCFF), char16_t(0xD800), u'b', char16_t(0xDC00)}, bytes);
  EXPECT_EQ(bytes,
            "a\x80\xFF\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
}

TEST(EncodeTest, SurrogatePairsBecomeFourBytes) {
  std::string bytes;
  Encode(u"\U0001F600\u00E9", bytes);
  EXPECT_EQ(bytes, "\xF0\x9F\x98\x80\xC3\xA9");
}

// ASCII is taken many bytes at a time: a byte that is not ASCII is seen
// wherever it falls in a run, at every distance from the start and the end.
TEST(AsciiRunTest, ANonAsciiByteIsSeenAtEveryPlace) {
  for (std::size_t size = 1; size <= 160; ++size) {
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

// Bytes checked in parts are well-formed exactly when they are whole,
// wherever the parts are cut: inside a sequence, at a part of no bytes, or
// with a sequence over three parts. Every way of being ill-formed that the
// strict rule knows: a stray continuation, a sequence cut short by the end
// or by another byte, an overlong form, a surrogate, above U+10FFFF.
TEST(PartsCheckTest, PartsAreWellFormedExactlyWhenTheWholeIs) {
  const std::string_view texts[] = {
      "ab",
      "caf\xC3\xA9",
      "\xE2\x82\xAC x",
      "\xF0\x9F\x98\x80",
      "a\xF4\x8F\xBF\xBF",
      "\x80",
      "a\xBF"
      "b",
      "\xC3",
      "x\xE2\x82",
      "\xF0\x9F\x98"
      "a",
      "\xC0\xAF",
      "\xE0\x80\xAF",
      "\xF0\x80\x80\xAF",
      "\xED\xA0\x80",
      "\xF4\x90\x80\x80",
      "\xFF\xFE",
      "\xC3\xA9\xC3",
      "\xE2\x82\xE2\x82\xAC",
      "\xF5\x80\x80\x80",
  };
  for (const std::string_view text : texts) {
    const bool wellFormed = WellFormedPrefix(text) == text.size();
    for (std::size_t first = 0; first <= text.size(); ++first) {
      for (std::size_t second = first; second <= text.size(); ++second) {
        PartsCheck check;
        const bool added = check.Add(text.substr(0, first)) &&
                           check.Add(text.substr(first, second - first)) && check.Add(text.substr(second));
        EXPECT_EQ(added && check.AtRest(), wellFormed)
            << ::testing::PrintToString(std::string(text)) << " cut at " << first << " and " << second;
      }
    }
  }
  // Once ill-formed, always: an empty part changes nothing.
  PartsCheck rejected;
  EXPECT_FALSE(rejected.Add("a\x80"));
  EXPECT_FALSE(rejected.Add(""));
  EXPECT_FALSE(rejected.Add("b"));
  EXPECT_FALSE(rejected.AtRest());
  // Restarted, what waited is forgotten.
  PartsCheck check;
  EXPECT_TRUE(check.Add("a\xE2\x82"));
  EXPECT_FALSE(check.AtRest());
  check.Restart();
  EXPECT_TRUE(check.AtRest());
  EXPECT_TRUE(check.Add("b"));
}

// The check in parts, a state machine with ASCII skipped in stretches,
// against the straightforward reading of one sequence after another: random
// texts of ASCII runs of every length around the stretches, well-formed
// sequences of every length and at the edges of the ranges that the rule
// allows, the ill-formed ones just past those edges, and bytes at random,
// cut at random places.
TEST(PartsCheckTest, AgreesWithReadingSequenceBySequence) {
  std::mt19937 random(20270102);
  const std::string_view wellFormed[] = {"\xC2\x80",         "\xC3\xA9",         "\xDF\xBF",
                                         "\xE2\x82\xAC",     "\xE0\xA0\x80",     "\xED\x9F\xBF",
                                         "\xEE\x80\x80",     "\xEF\xBF\xBF",     "\xF0\x90\x80\x80",
                                         "\xF0\x9F\x98\x80", "\xF3\xBF\xBF\xBF", "\xF4\x8F\xBF\xBF"};
  const std::string_view illFormed[] = {"\x80",
                                        "\xBF",
                                        "\xC1\xBF",
                                        "\xE0\x9F\xBF",
                                        "\xED\xA0\x80",
                                        "\xF0\x8F\xBF\xBF",
                                        "\xF4\x90\x80\x80",
                                        "\xF5\x80\x80\x80",
                                        "\xE2\x82",
                                        "\xF0\x9F\x98",
                                        "\xC3"
                                        "a",
                                        "\xFF"};
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 12);
    for (int k = 0; k < count; ++k) {
      // Rarely ill-formed: about half the texts stay well-formed.
      switch (random() % 16) {
        case 0: text += illFormed[random() % std::size(illFormed)]; break;
        case 1: text += static_cast<char>(random() % 256); break;
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7: text.append(random() % 150, 'a'); break;
        default: text += wellFormed[random() % std::size(wellFormed)]; break;
      }
    }
    std::size_t cuts[2] = {random() % (text.size() + 1), random() % (text.size() + 1)};
    std::sort(std::begin(cuts), std::end(cuts));
    PartsCheck check;
    const bool added = check.Add(std::string_view(text).substr(0, cuts[0])) &&
                       check.Add(std::string_view(text).substr(cuts[0], cuts[1] - cuts[0])) &&
                       check.Add(std::string_view(text).substr(cuts[1]));
    ASSERT_EQ(added && check.AtRest(), WellFormedPrefix(text) == text.size())
        << ::testing::PrintToString(text) << " cut at " << cuts[0] << " and " << cuts[1];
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
      {"\xC3", true},  {"\xE2\x82", true},      {"\xF0\x9F\x98", true},
      {"\xAC", false}, {"\x82\xAC", false},     {"\xE2\x82\xAC", false},
      {"\xFF", false}, {"\xC0", false},         {"\xED\xA0", false},
      {"a", false},    {"\xC3\xA9\xE2", false},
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
      {"", 0},
      {"\xC3\xA9", 0},
      {"\xC3", 1},
      {"\xE2\x82", 2},
      {"\xE2\x82\xAC", 0},
      {"\xF0\x9F\x98", 3},
      {"\xED\xA0\x80", 0},
      {"\xED\xA0", 2},
      {"\xF0"
       "a",
       2},
      {"\xF0"
       "ab",
       3},
      {"\xF0"
       "abc",
       0},
      {"\x80\xBF", 0},
      {"\xFF", 1},
      {"\xC0", 1},
      {"\xF0\xF0\xF0\xF0", 4},
  };
  for (const Case& c : cases) {
    const std::string bytes = "ab" + std::string(c.bytes);
    EXPECT_EQ(bytes.size() - PrefixAtRest(bytes), c.held) << ::testing::PrintToString(bytes);
  }
  // From a point on: the ends before it are not looked at, and 0 means that
  // none after it is at rest.
  EXPECT_EQ(PrefixAtRest("\xF0\xF0\xF0\xF0"
                         "abc",
                         4),
            7u);
  EXPECT_EQ(PrefixAtRest("\xF0\xF0\xF0\xF0"
                         "ab",
                         4),
            0u);
  EXPECT_EQ(PrefixAtRest("ab\xF0\xF0", 2), 0u);
  EXPECT_EQ(PrefixAtRest("ab\xC3\xA9\xF0", 3), 4u);
}

}  // namespace
}  // namespace tarnwick::platform::utf8
