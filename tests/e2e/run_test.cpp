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
    EXPECT_EQ(r.console.substr(0, moved.size()), moved);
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

TEST(RunFrame, RunEndsWithFinishLinesInOrder)
{
    e2e::Book book;
    e2e::RunResult r = book.run();
    EXPECT_EQ(r.exit_status, 0);
    std::string log = e2e::mask_times(r.log);
    std::string tail = e2e::text("変換処理が終了しました\n終了時刻: <time>\n経過時間: <elapsed>\n"
                                 "※  を入力としてPageKilnを実行してください\n\n");
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
    EXPECT_EQ(e2e::mask_times(r.console).find("終了時刻"), std::string::npos)
        << "the end time goes to the log only";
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
    e2e::Book with_log;
    e2e::RunResult normal = with_log.run();
    e2e::Book without_log;
    without_log.make_dir("dictbake.log");
    e2e::RunResult blocked = without_log.run();
    EXPECT_EQ(blocked.exit_status, normal.exit_status);
    std::string expected = e2e::mask_times(normal.console);
    size_t at = expected.find(with_log.shown_dir());
    expected.replace(at, with_log.shown_dir().size(), without_log.shown_dir());
    EXPECT_EQ(e2e::mask_times(blocked.console), expected);
}

}  // namespace
