// The frame of a run: working directory, start and end lines, exit status,
// one run at a time in a directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A book whose sort waits: it writes the file "sorting" (its process id,
// natively) and sorts once a file "go" is there, or after a minute.
void write_waiting_book(const e2e::Book& book)
{
    std::string sort = "slow_sort";
    if (e2e::windows_binary()) {
        sort += ".exe";  // the test sort program, slow by its name
        book.write(sort, e2e::read_file(e2e::sort_program()));
    } else {
        book.write(sort, "#!/bin/sh\necho $$ > sorting\ni=0\n"
                         "while [ ! -e go ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
                         "exec /usr/bin/sort \"$@\"\n");
        chmod(book.path(sort).c_str(), 0755);
    }
    book.write("dictbake.ini", "SORTCMD=" + sort + "\nBOOKDIR=TEST\n");
    book.write("fkindex.txt", "ID=C0\nき[1]\t[2:0][2:0]\nか[2]\t[1:0][1:0]\n");
    book.write("fktitle.txt", "[1:0]か\n[2:0]き\n");
    book.write("honmon.txt", "[1:0]か\n[2:0]き\n");
}

const char SORTED[] = "00000001|0000|00000001|0000|か|\n00000002|0000|00000002|0000|き|\n";

bool wait_until(const std::function<bool()>& done)
{
    for (int waited = 0; waited < 6000; waited++) {
        if (done())
            return true;
        usleep(10000);
    }
    return false;
}

// The started run is in its sort; natively its process id, else 0.
int wait_for_sort(const e2e::Book& book)
{
    std::string pid;
    EXPECT_TRUE(wait_until([&] {
        if (!book.exists("sorting"))
            return false;
        pid = e2e::read_file(book.path("sorting"));
        return e2e::windows_binary() || (!pid.empty() && pid.back() == '\n');
    }));
    return e2e::windows_binary() ? 0 : atoi(pid.c_str());
}

// Every file of the book directory and its bytes.
std::map<std::string, std::string> snapshot(const e2e::Book& book)
{
    std::map<std::string, std::string> files;
    DIR* dir = opendir(book.dir().c_str());
    if (dir == NULL)
        return files;
    while (struct dirent* entry = readdir(dir))
        files[entry->d_name] = e2e::read_file(book.path(entry->d_name));
    closedir(dir);
    return files;
}

// The book directory as it stands once a started run has done what it
// does ahead of its waiting sort: the same for 300 ms on end.
std::map<std::string, std::string> settled_snapshot(const e2e::Book& book)
{
    std::map<std::string, std::string> last = snapshot(book);
    int still = 0;
    EXPECT_TRUE(wait_until([&] {
        std::map<std::string, std::string> now = snapshot(book);
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 30;
    }));
    return last;
}

std::string refusal(const e2e::Book& book)
{
    return e2e::text("作業ディレクトリ " + book.shown_dir() + " では別の変換処理が実行中です\n");
}

// The first run that is not kept out, once what holds the directory ends.
e2e::RunResult run_when_free(e2e::Book& book)
{
    e2e::RunResult r;
    EXPECT_TRUE(wait_until([&] {
        r = book.run();
        return r.console != refusal(book);
    }));
    return r;
}

// A second run while a first one runs stops at once, on the console only,
// and changes nothing; the first run goes on to its end with its log whole.
TEST(RunFrame, OneRunAtATimeInADirectory)
{
    e2e::Book book;
    write_waiting_book(book);
    e2e::StartedRun first = book.start("first");
    wait_for_sort(book);
    auto before = settled_snapshot(book);
    e2e::RunResult second = book.run();
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.console, refusal(book));
    EXPECT_EQ(second.errors, "");
    EXPECT_TRUE(snapshot(book) == before) << "the second run touched a file";

    book.write("go", "");
    e2e::RunResult done = book.finish(first);
    EXPECT_EQ(done.exit_status, 0) << done.console;
    EXPECT_EQ(book.read("fkindex.dat"), e2e::text(SORTED));
    std::string log = e2e::mask_times(done.log);
    EXPECT_EQ(log.find("開始時刻"), log.rfind("開始時刻")) << "one run in the log";
    EXPECT_EQ(log.find("別の変換処理"), std::string::npos);
}

// A run killed while it sorts leaves its sort running, which still holds
// the directory: the next run is kept out until that sort has ended.
TEST(RunFrame, AKilledRunsSortKeepsTheNextRunOut)
{
    e2e::Book book;
    write_waiting_book(book);
    e2e::StartedRun first = book.start("first");
    wait_for_sort(book);
    kill(first.pid, SIGKILL);
    EXPECT_EQ(book.finish(first).signal, SIGKILL);

    e2e::RunResult kept_out = book.run();
    EXPECT_EQ(kept_out.exit_status, 1);
    EXPECT_EQ(kept_out.console, refusal(book));

    // Once the sort goes on, the next run waits no longer.
    book.write("go", "");
    e2e::RunResult next = run_when_free(book);
    EXPECT_EQ(next.exit_status, 0) << next.console;
    EXPECT_EQ(book.read("fkindex.dat"), e2e::text(SORTED));
}

// SIGTERM or SIGINT during the sort ends the sort too; the run then ends
// by the signal, and the directory is free again once what the sort
// script started has ended too (here a sleep of 50 ms at most).
TEST(RunFrame, AnEndedRunEndsItsSort)
{
    if (e2e::windows_binary())
        GTEST_SKIP() << "POSIX signals";
    for (int signal_number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal_number);
        e2e::Book book;
        write_waiting_book(book);
        e2e::StartedRun first = book.start("first");
        int sort = wait_for_sort(book);
        ASSERT_GT(sort, 0);
        kill(first.pid, signal_number);
        e2e::RunResult ended = book.finish(first);
        EXPECT_EQ(ended.signal, signal_number);
        EXPECT_TRUE(kill(sort, 0) != 0 && errno == ESRCH) << "the sort still runs";
        book.write("go", "");
        EXPECT_EQ(run_when_free(book).exit_status, 0);
        EXPECT_EQ(book.read("fkindex.dat"), e2e::text(SORTED));
    }
}

}  // namespace

// --help and --version print their text and exit 0 without touching a
// file; any other argument is ignored and the run goes on as without.
TEST(RunFrame, HelpAndVersionTouchNoFile)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string console_start;
    };
    const Case cases[] = {
        {{"--help"}, "usage: dictbake [--help | --version]\n"},
        {{"--version"}, "dictbake " DICTBAKE_VERSION "\n"},
        {{"-x", "--version"}, "dictbake " DICTBAKE_VERSION "\n"},
    };
    for (const Case& c : cases) {
        e2e::Book book;
        book.write("dictbake.ini", "BOOKDIR=TEST\n");
        book.set_arguments(c.arguments);
        book.run();  // copies the binary, so that the snapshot holds it
        auto before = snapshot(book);
        e2e::RunResult r = book.run();
        EXPECT_EQ(r.exit_status, 0) << c.arguments[0];
        std::string start = e2e::text(c.console_start);
        EXPECT_EQ(r.console.substr(0, start.size()), start);
        EXPECT_TRUE(snapshot(book) == before) << c.arguments[0] << " touched a file";
    }

    e2e::Book book;
    book.write("dictbake.ini", "BOOKDIR=TEST\n");
    book.set_arguments({"-h", "anything"});
    e2e::RunResult r = book.run();
    EXPECT_EQ(r.exit_status, 1) << "no honmon.txt: the run itself went on";
    EXPECT_EQ(r.console.rfind(e2e::text("作業ディレクトリ "), 0), 0u);
}
