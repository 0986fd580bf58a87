// report and log_write: same bytes to both channels, long messages whole.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"
#include "messages/messages.h"
#include "unit/temp_dir.h"

namespace {

TEST(Messages, LogWriteGoesToTheLogOnlyAndReportToBoth)
{
    // The log is read back by its bare name, so the fresh working directory must come before the
    // first message.
    test::TempDir dir;
    testing::internal::CaptureStdout();
    log_write("only %s\n", "log");
    // No line end here: the next call continues the line, so neither channel may add a break
    // between calls.
    report("開始%s...", "中");
    report(" 終了しました\n");
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console, "開始中... 終了しました\n");
    EXPECT_EQ(e2e::read_file("dictbake.log"), "only log\n開始中... 終了しました\n");
}

TEST(Messages, LongMessagesReachBothChannelsWhole)
{
    test::TempDir dir;
    std::string name(3000, 'x');
    testing::internal::CaptureStdout();
    report("不正なインデックス行: %s\n", name.c_str());
    std::string console = testing::internal::GetCapturedStdout();
    // Built without the formatter, so a cut anywhere in the 3,000-byte name or a lost line end
    // shows.
    std::string expected = "不正なインデックス行: " + name + "\n";
    EXPECT_EQ(console, expected);
    EXPECT_EQ(e2e::read_file("dictbake.log"), expected);
}

}  // namespace
