#include "sources/file_patterns.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tarnwick {
namespace {

bool WindowsSeparators() { return platform::DirectoryPartEnds().find(u'\\') != TextView::npos; }

TEST(ExtractDirectoryPartTest, RunsToTheLastSeparator) {
  EXPECT_EQ(ExtractDirectoryPart(u"*.txt"), u"");
  EXPECT_EQ(ExtractDirectoryPart(u"logs/*.txt"), u"logs/");
  EXPECT_EQ(ExtractDirectoryPart(u"./a/../b/x?.log"), u"./a/../b/");
  EXPECT_EQ(ExtractDirectoryPart(u"/abs/file"), u"/abs/");
  EXPECT_EQ(ExtractDirectoryPart(u"dir/"), u"dir/");
  if (WindowsSeparators()) {
    EXPECT_EQ(ExtractDirectoryPart(u"C:\\dir\\*.txt"), u"C:\\dir\\");
    EXPECT_EQ(ExtractDirectoryPart(u"C:*.txt"), u"C:");
    EXPECT_EQ(ExtractDirectoryPart(u"a\\b/c:d\\*"), u"a\\b/c:d\\");
    // The listing takes a slash as a separator too; ending the directory part
    // there names the very entry that was listed.
    EXPECT_EQ(ExtractDirectoryPart(u"a\\b/*.txt"), u"a\\b/");
  } else {
    EXPECT_EQ(ExtractDirectoryPart(u"C:\\dir\\*.txt"), u"") << "backslash and colon are name characters";
  }
}

}  // namespace
}  // namespace tarnwick
