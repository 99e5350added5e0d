#include "sources/file_patterns.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(ExtractDirectoryPartTest, RunsToTheLastSeparator) {
  EXPECT_EQ(ExtractDirectoryPart(u"*.txt"), u"");
  EXPECT_EQ(ExtractDirectoryPart(u"logs/*.txt"), u"logs/");
  EXPECT_EQ(ExtractDirectoryPart(u"./a/../b/x?.log"), u"./a/../b/");
  EXPECT_EQ(ExtractDirectoryPart(u"/abs/file"), u"/abs/");
  EXPECT_EQ(ExtractDirectoryPart(u"C:\\dir\\*.txt"), u"") << "backslash and colon are name characters";
  EXPECT_EQ(ExtractDirectoryPart(u"dir/"), u"dir/");
}

}  // namespace
}  // namespace tarnwick
