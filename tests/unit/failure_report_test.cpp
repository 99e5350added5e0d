/*
 * Checks the report's layout (error kind, module, eight-digit hexadecimal address, message, empty
 * line) and how an overlong report is cut.
 */
#include "common/failure_report.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(FailureReportTest, ThreeLinesWithFullStopAddedOnce) {
  EXPECT_EQ(FormatFailureReport(ErrorKind::EInOutError, u"tarnwick", 0x1A2B, u"I/O error 232"),
            u"Exception EInOutError in module tarnwick at 00001A2B.\r\nI/O error 232.\r\n\r\n");
  // This message already ends in a full stop, so no second one follows.
  EXPECT_EQ(FormatFailureReport(ErrorKind::EIntOverflow, u"t", 0, u"Ends."),
            u"Exception EIntOverflow in module t at 00000000.\r\nEnds.\r\n\r\n");
  // An empty message gets no full stop, only its line end.
  EXPECT_EQ(FormatFailureReport(ErrorKind::EOutOfMemory, u"t", 0xFFFFFFFF, u""),
            u"Exception EOutOfMemory in module t at FFFFFFFF.\r\n\r\n\r\n");
}

TEST(FailureReportTest, CutAfterLimitButFinalLineEndKept) {
  const Text report = FormatFailureReport(ErrorKind::EFOpenError, u"tarnwick", 0, Text(5000, u'x'));
  // The 2 is the final CR LF, which comes on top of the limit.
  ASSERT_EQ(report.size(), kFailureReportLimit + 2);
  EXPECT_EQ(report.substr(kFailureReportLimit), u"\r\n");
  EXPECT_EQ(report[kFailureReportLimit - 1], u'x');
}

}  // namespace
}  // namespace tarnwick
