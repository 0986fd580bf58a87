// The frame of a run: working directory, start and end lines, exit status.
#include <gtest/gtest.h>

#include "e2e/harness.h"

namespace {

TEST(RunFrame, LogsStartAndMovesToTheProgramDirectory)
{
    e2e::Book book;
    e2e::RunResult r = book.run(book.root());
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    std::string moved = "作業ディレクトリ " + book.shown_dir() + " に移動しました\n";
    EXPECT_EQ(r.console.substr(0, e2e::text(moved).size()), e2e::text(moved));
    std::string log = e2e::mask_times(r.log);
    std::string head = e2e::text("開始時刻: <time>\n" + moved);
    EXPECT_EQ(log.substr(0, head.size()), head);
    // The ctime text: weekday, month, two-digit day, time, year.
    std::string start = r.log.substr(std::string("開始時刻: ").size(), 25);
    EXPECT_EQ(start.size(), 25u);
    EXPECT_EQ(start[3], ' ');
    EXPECT_EQ(start[10], ' ');
    EXPECT_EQ(start[13], ':');
    EXPECT_NE(start[8], ' ') << "the day of the month has a leading zero, not a space";
}

TEST(RunFrame, FailedRunEndsWithFailureLinesInOrder)
{
    // No settings file: the run stops at the settings step.
    e2e::Book book;
    e2e::RunResult r = book.run();
    EXPECT_EQ(r.exit_status, 1);
    std::string moved = "作業ディレクトリ " + book.shown_dir() + " に移動しました\n";
    std::string failed = "設定ファイル dictbake.ini がオープンできません\n変換処理に失敗しました\n";
    EXPECT_EQ(e2e::mask_times(r.console), e2e::text(moved + failed + "経過時間: <elapsed>\n"))
        << "no echo, no end time and no hint on the console";
    EXPECT_EQ(e2e::mask_times(r.log),
              e2e::text("開始時刻: <time>\n" + moved + failed +
                        "終了時刻: <time>\n経過時間: <elapsed>\n\n"));
}

TEST(RunFrame, TwoRunsShareOneLogEachClosedByAnEmptyLine)
{
    e2e::Book book;
    book.run();
    e2e::RunResult second = book.run();
    std::string log = e2e::mask_times(second.log);
    size_t first_start = log.find("開始時刻");
    size_t second_start = log.find("開始時刻", first_start + 1);
    ASSERT_NE(second_start, std::string::npos);
    std::string gap = e2e::text("\n\n");
    EXPECT_EQ(log.substr(second_start - gap.size(), gap.size()), gap)
        << "each run ends with an empty line";
}

TEST(RunFrame, UnwritableLogChangesNothingOnTheConsole)
{
    // A bad settings line: the echo and the failure lines reach the console.
    const char* settings = "BASEPATH=base\nBOOKDIR=bad dir\n";
    e2e::Book with_log;
    with_log.write("dictbake.ini", settings);
    e2e::RunResult normal = with_log.run();
    e2e::Book without_log;
    without_log.write("dictbake.ini", settings);
    without_log.make_dir("dictbake.log");
    e2e::RunResult blocked = without_log.run();
    EXPECT_EQ(blocked.exit_status, normal.exit_status);
    std::string expected = e2e::mask_times(normal.console);
    size_t at = expected.find(with_log.shown_dir());
    expected.replace(at, with_log.shown_dir().size(), without_log.shown_dir());
    EXPECT_EQ(e2e::mask_times(blocked.console), expected);
}

}  // namespace
