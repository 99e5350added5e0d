/*
 * Checks that only A to Z are lowered; their neighbours @ and [ stay.
 */
#include "common/fold_case.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(FoldCaseTest, FoldsOnlyAsciiCapitals) {
  EXPECT_EQ(FoldCase(u"AZaz@[`{\\W\u00C9\u0130"), u"azaz@[`{\\w\u00C9\u0130");
  EXPECT_EQ(FoldCase(u""), u"");
}

}  // namespace
}  // namespace tarnwick
