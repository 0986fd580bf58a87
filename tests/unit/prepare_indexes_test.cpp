// prepare_indexes as a step: the real outside sort, the messages on the
// console and in the log, the files left behind, and every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include <dirent.h>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"
#include "index/index.h"
#include "settings/settings.h"
#include "unit/index_fixture.h"
#include "unit/temp_dir.h"

namespace {

// What one run of the step shows from outside: its return value, what it printed, and the text of
// dictbake.log.
struct StepResult {
    int result;
    std::string console;
    std::string log;
};

StepResult run_step(IndexOverlap overlap = OVERLAP_BY_PROCESSORS)
{
    testing::internal::CaptureStdout();
    IndexCleanup cleanup;
    memset(&cleanup, 0, sizeof cleanup);
    int result = prepare_indexes(&cleanup, overlap);
    prepare_indexes_finish(&cleanup);
    StepResult r{result, testing::internal::GetCapturedStdout(), ""};
    r.log = e2e::read_file("dictbake.log");
    return r;
}

// stat follows links, so a link to an existing target counts as present, and so does a directory.
bool exists(const char* name)
{
    struct stat st;
    return stat(name, &st) == 0;
}

// The mode is set with chmod because the script has to be executable to serve as the sort command.
void write_script(const char* name, const char* body)
{
    test::write_file(name, std::string("#!/bin/sh\n") + body);
    chmod(name, 0755);
}

// Gives each test its own directory and a cleared g_run. The tests name their files without a
// path, so they rely on the directory of dir_ being the current one.
class PrepareIndexes : public testing::Test {
protected:
    void SetUp() override
    {
        // g_run is global, and title bases from one test would otherwise show up in the next. The
        // reset comes before the copy of the sort path, which it would wipe.
        g_run = RunContext{};
        strcpy(g_run.sort_cmd, "/usr/bin/sort");
        test::set_index_gaiji_numbering();
    }
    test::TempDir dir_;
};

// Console text of a kana index half that succeeds. Several tests use it as the start of what they
// expect.
const char KANA_DONE[] =
    "かなインデックスデータを変換しています... 終了しました\n"
    "かなインデックスデータをソートしています... 終了しました\n";

TEST_F(PrepareIndexes, AllThreeKinds)
{
    // The dump is out of order on purpose, so the data file shows that the sort ran. "block#2" is
    // passed over silently, while "broken" is reported as an invalid line; neither fails the step.
    test::write_file("fkindex.txt",
                     "ID=C0\n"
                     "かき[1]\t[1A2:10][1A1:8]\n"
                     "block#2\n"
                     "かく<A121>[2]\t[1A1:800][1A0:10]\n"
                     "broken\n"
                     "かか[3]\t[1A1:7FF][1A0:10]\n");
    test::write_file("fktitle.txt",
                     "[ID=01]\n"
                     "[1A0:10]見出し<1F0A>\n"
                     "[1A1:8]Ａ\n");
    // Of the three prefixed lines, the one marked 80 gives no record, while those marked C0 and 00
    // do.
    test::write_file("fhindex.txt",
                     "ID=D0\n"
                     "80:書[1]\t[3:0][2:0]\n"
                     "C0:記[2]\t[5:0][2:0]\n"
                     "00:表[3]\t[4:0][2:0]\n");
    test::write_file("fhtitle.txt", "[2:0]表記\n");
    // Full-width letters between <1F04> and <1F05> come out half-width, and the ampersand is then
    // escaped: "ａ＆ｂ" becomes "a&amp;b".
    test::write_file("faindex.txt", "ID=E0\n<1F04>ａ＆ｂ<1F05>[1]\t[7:0][7:0]\n");
    test::write_file("fatitle.txt", "[7:0]<1F04>ａｂ<1F05>\n");
    // A work file left by an earlier run must neither stop the step nor leak into the result; it
    // is gone at the end.
    test::write_file("fkindex.tmp", "left over\n");

    StepResult r = run_step();
    EXPECT_EQ(r.result, 0);
    std::string done = std::string(KANA_DONE) +
                       "かな見出しデータを生成しています... 終了しました\n"
                       "表記インデックスデータを変換しています... 終了しました\n"
                       "表記インデックスデータをソートしています... 終了しました\n"
                       "表記見出し作業データを生成しています... 終了しました\n"
                       "英字インデックスデータを変換しています... 終了しました\n"
                       "英字インデックスデータをソートしています... 終了しました\n"
                       "英字見出し作業データを生成しています... 終了しました\n";
    EXPECT_EQ(r.console, done);
    // The invalid line goes to the log only. It arrives while the progress message is still open,
    // so the log breaks the line after "..." and the closing text follows the report. The
    // remainder of the log equals the console text.
    EXPECT_EQ(r.log,
              "かなインデックスデータを変換しています...\n"
              "不正なインデックス行: broken\n" +
                  done.substr(strlen("かなインデックスデータを変換しています...")));

    // Offsets run up to 7FF within a block. The dump's [1A1:800] is therefore carried into the
    // next block and written as 000001A2|0000, while [1A1:7FF] stays as it is. The fixed widths of
    // 8 and 4 digits let a plain text sort put the records in order of position.
    EXPECT_EQ(e2e::read_file("fkindex.dat"),
              "000001A1|07FF|000001A0|0010|かか|\n"
              "000001A2|0000|000001A0|0010|かく&#xE000;|\n"
              "000001A2|0010|000001A1|0008|かき|\n");
    EXPECT_EQ(e2e::read_file("fhindex.dat"),
              "00000004|0000|00000002|0000|表|\n"
              "00000005|0000|00000002|0000|記|\n");
    EXPECT_EQ(e2e::read_file("faindex.dat"), "00000007|0000|00000007|0000|a&amp;b|\n");
    EXPECT_FALSE(exists("fkindex.tmp"));
    EXPECT_FALSE(exists("fhindex.tmp"));
    EXPECT_FALSE(exists("faindex.tmp"));

    // A heading lies at ((block - base) * 2048 + offset) * 4, where the base is the block of the
    // first heading. With base 1A0, [1A0:10] gives 16 * 4 = 64 and [1A1:8] gives (2048 + 8) * 4 =
    // 8224. The last heading takes two bytes and a NUL, so the file ends at 8227. Gaps are filled
    // with NUL bytes.
    std::string kana_title = e2e::read_file("fktitle.dat");
    EXPECT_EQ(kana_title.size(), 8227u);
    EXPECT_EQ(kana_title.substr(0, 64), std::string(64, '\0'));
    EXPECT_EQ(kana_title.substr(64, 7), std::string("見出し", 6) + '\0');
    EXPECT_EQ(kana_title.substr(71, 8224 - 71), std::string(8224 - 71, '\0'));
    EXPECT_EQ(kana_title.substr(8224), std::string("Ａ", 2) + '\0');
    EXPECT_EQ(e2e::read_file("fhtitle.dat"), std::string("表記", 4) + '\0');
    EXPECT_EQ(e2e::read_file("fatitle.dat"), std::string("ab", 2) + '\0');
    // The bases are kept in g_run, because the positions in a title file can only be worked out
    // relative to them.
    EXPECT_EQ(g_run.kana_title_base, 0x1A0u);
    EXPECT_EQ(g_run.hyoki_title_base, 2u);
    EXPECT_EQ(g_run.alpha_title_base, 7u);
}

// A key or heading cut at 255 bytes is logged once, with the record's
// body position (as the converted line has it) or the heading's; one that
// fits, or loses only tags that write nothing, is not.
TEST_F(PrepareIndexes, CutKeysAndHeadingsAreLogged)
{
    std::string a127, a128;
    for (int i = 0; i < 128; i++)
        (i < 127 ? a127 : a128) += "あ";
    a128 = a127 + a128;
    test::write_file("fkindex.txt", "ID=C0\n" + a128 + "[1]\t[1A1:800][1A1:8]\n" + a127 +
                                        "<1F0A><1F0B>[2]\t[1A3:0][1A1:8]\n" + a127 + "x[3]\t[1A4:0][1A1:8]\n");
    test::write_file("fktitle.txt", "[1A1:8]" + a128 + "\n[1A1:100]" + a127 + "\n");
    StepResult r = run_step();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.console, std::string(KANA_DONE) + "かな見出しデータを生成しています... 終了しました\n");
    EXPECT_EQ(r.log,
              "かなインデックスデータを変換しています...\n"
              "かなインデックスファイル fkindex.txt の行 [000001A2:0000] のキーは 255 バイトを超えるため、"
              "超えた部分を捨てました\n"
              " 終了しました\n"
              "かなインデックスデータをソートしています... 終了しました\n"
              "かな見出しデータを生成しています...\n"
              "かな見出しファイル fktitle.txt の行 [000001A1:0008] の見出しは 255 バイトを超えるため、"
              "超えた部分を捨てました\n"
              " 終了しました\n");
    // What is written is the cut key, as before.
    EXPECT_NE(e2e::read_file("fkindex.dat").find("000001A2|0000|000001A1|0008|" + a127 + "|"),
              std::string::npos);
}

// A kind without dumps is no error: it prints nothing and does not even create the log, but its
// old data files are removed.
TEST_F(PrepareIndexes, AbsentDumpsWriteNothingAndRemoveStaleDataFiles)
{
    const char* stale[] = {"fkindex.dat", "fktitle.dat", "fhindex.dat",
                           "fhtitle.dat", "faindex.dat", "fatitle.dat"};
    for (const char* name : stale)
        test::write_file(name, "from an earlier run\n");
    StepResult r = run_step();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.console, "");
    EXPECT_FALSE(exists("dictbake.log"));
    for (const char* name : stale)
        EXPECT_FALSE(exists(name)) << name;
}

// The index and title dumps of a kind are handled independently. Whichever is absent has its old
// data file removed, and the other is still built.
TEST_F(PrepareIndexes, HalvesOfAKindRunAlone)
{
    test::write_file("fktitle.txt", "[5:0]見出し\n");
    test::write_file("fkindex.dat", "stale\n");
    test::write_file("fhindex.txt", "ID=C0\n表記[1]\t[1:0][1:0]\n");
    test::write_file("fhtitle.dat", "stale\n");
    StepResult r = run_step();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.console,
              "かな見出しデータを生成しています... 終了しました\n"
              "表記インデックスデータを変換しています... 終了しました\n"
              "表記インデックスデータをソートしています... 終了しました\n");
    EXPECT_FALSE(exists("fkindex.dat"));
    EXPECT_FALSE(exists("fhtitle.dat"));
    EXPECT_EQ(e2e::read_file("fktitle.dat"), std::string("見出し", 6) + '\0');
    EXPECT_EQ(g_run.kana_title_base, 5u);
}

// A header with no records is a valid index. The sort still runs, on an empty work file, and
// leaves a data file of no bytes.
TEST_F(PrepareIndexes, EmptyIndexGivesAnEmptyDataFile)
{
    test::write_file("fkindex.txt", "ID=E0\n");
    StepResult r = run_step();
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.console, KANA_DONE);
    EXPECT_TRUE(exists("fkindex.dat"));
    EXPECT_EQ(e2e::read_file("fkindex.dat"), "");
}

// The sort command line: the program path quoted, at most 1023 bytes.
TEST_F(PrepareIndexes, SortCommandLineLimit)
{
    test::write_file("fkindex.txt", "ID=C0\nＢ[1]\t[2:0][2:0]\nＡ[2]\t[1:0][1:0]\n");
    // "'" path "' fkindex.tmp > fkindex.dat" is the path and 28 bytes.
    std::string path = "/usr" + std::string(995 - strlen("/usr/bin/sort"), '/') + "/bin/sort";
    // "/usr", 982 slashes and "/bin/sort" make 4 + 982 + 9 = 995 bytes. Repeated slashes count as
    // one in a path, so this still names the real sort.
    ASSERT_EQ(path.size(), 995u);
    strcpy(g_run.sort_cmd, path.c_str());
    StepResult fits = run_step();
    EXPECT_EQ(fits.result, 0);
    EXPECT_EQ(fits.console, KANA_DONE);
    EXPECT_EQ(e2e::read_file("fkindex.dat"),
              "00000001|0000|00000001|0000|Ａ|\n"
              "00000002|0000|00000002|0000|Ｂ|\n");

    // Removed so that the check after the second run cannot be met by the first run's output.
    remove("fkindex.dat");
    // One more slash makes the command 1024 bytes. The path would still reach the same program, so
    // length is the only thing that can fail here. The work file of the finished conversion stays.
    strcpy(g_run.sort_cmd, ("/" + path).c_str());
    StepResult too_long = run_step();
    EXPECT_EQ(too_long.result, -1);
    EXPECT_EQ(too_long.console,
              "かなインデックスデータを変換しています... 終了しました\n"
              "かなインデックスデータをソートしています..."
              "かなインデックスデータのソートに失敗しました\n");
    EXPECT_TRUE(exists("fkindex.tmp"));
    EXPECT_FALSE(exists("fkindex.dat"));
}

// Each failure ends the step at once with its message; earlier kinds are
// complete, later ones untouched.
TEST_F(PrepareIndexes, Failures)
{
    // Every case breaks the hyoki kind, the middle one, so that kana shows what is completed
    // before a failure and alpha what is not begun after it.
    struct Case {
        const char* name;
        void (*set_up)();
        const char* console;  // after the complete kana index half
        const char* kept;     // a file the failure leaves for a look
    } cases[] = {
        {"no header line",
         [] { test::write_file("fhindex.txt", "ID=A0\n表[1]\t[1:0][1:0]\n"); },
         "表記インデックスデータを変換しています...表記インデックスデータの変換に失敗しました\n",
         "fhindex.tmp"},
        {"failing sort",
         [] {
             test::write_file("fhindex.txt", "ID=C0\n表[1]\t[1:0][1:0]\n");
             // Fails for the hyoki work file only.
             write_script("failsort", "[ \"$1\" = fhindex.tmp ] && exit 1\nexec /usr/bin/sort \"$1\"\n");
             // Replaces the default sort path, which is why set_up runs after g_run has been
             // filled in.
             strcpy(g_run.sort_cmd, "failsort");
         },
         "表記インデックスデータを変換しています... 終了しました\n"
         "表記インデックスデータをソートしています...表記インデックスデータのソートに失敗しました\n",
         "fhindex.tmp"},
        {"work file not creatable",
         [] {
             test::write_file("fhindex.txt", "ID=C0\n");
             // A directory under the file's name makes creating the file fail, whatever the user's
             // permissions. The failure comes before the progress message, so the expected text
             // has none.
             mkdir("fhindex.tmp", 0755);
         },
         "表記インデックス作業ファイル fhindex.tmp が新規作成できません\n", NULL},
        {"work file not writable",
         [] {
             test::write_file("fhindex.txt", "ID=C0\n表[1]\t[1:0][1:0]\n");
             // /dev/full can be opened but refuses every write for lack of space, so this failure
             // shows up only after the progress message has been printed.
             if (symlink("/dev/full", "fhindex.tmp") != 0)
                 perror("symlink");
         },
         "表記インデックスデータを変換しています..."
         "表記インデックス作業ファイル fhindex.tmp の書き込みに失敗しました\n",
         NULL},
        {"title data file not creatable",
         [] {
             test::write_file("fhtitle.txt", "[1:0]表\n");
             mkdir("fhtitle.dat", 0755);
         },
         "表記見出しデータファイル fhtitle.dat が新規作成できません\n", NULL},
        {"title data file not writable",
         [] {
             test::write_file("fhtitle.txt", "[1:0]表\n");
             if (symlink("/dev/full", "fhtitle.dat") != 0)
                 perror("symlink");
         },
         "表記見出し作業データを生成しています...表記見出しデータの生成に失敗しました\n", NULL},
        {"heading before the base",
         [] { test::write_file("fhtitle.txt", "[10:0]表\n[F:0]記\n"); },
         "表記見出し作業データを生成しています...表記見出しデータの生成に失敗しました\n",
         "fhtitle.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A directory for each case, because the directories and links that one case plants would
        // make the next fail too.
        test::TempDir dir;
        g_run = RunContext{};
        strcpy(g_run.sort_cmd, "/usr/bin/sort");
        test::write_file("fkindex.txt", "ID=C0\nか[1]\t[1:0][1:0]\n");
        test::write_file("faindex.txt", "ID=C0\nA[1]\t[1:0][1:0]\n");
        c.set_up();
        StepResult r = run_step();
        EXPECT_EQ(r.result, -1);
        EXPECT_EQ(r.console, std::string(KANA_DONE) + c.console);
        EXPECT_EQ(r.log, r.console);
        EXPECT_EQ(e2e::read_file("fkindex.dat"), "00000001|0000|00000001|0000|か|\n");
        EXPECT_FALSE(exists("faindex.tmp"));
        EXPECT_FALSE(exists("faindex.dat"));
        // The base is stored only when the title step succeeds. In the last case [10:0] sets the
        // base to 10 and [F:0] then lies before it, yet g_run still holds 0.
        EXPECT_EQ(g_run.hyoki_title_base, 0u);
        if (c.kept != NULL) {
            EXPECT_TRUE(exists(c.kept)) << c.kept;
        }
    }
}

// The order of work: with the sorts overlapping the work after them, every
// case leaves the console, the log, the step's result and every file of
// the directory (old files of an earlier run among them) exactly as the
// order in turn does.

// Every file of the working directory but the sort's event record.
std::map<std::string, std::string> snapshot()
{
    std::map<std::string, std::string> files;
    DIR* dir = opendir(".");
    while (dir != NULL) {
        struct dirent* entry = readdir(dir);
        if (entry == NULL)
            break;
        std::string name = entry->d_name;
        // The event record is left out because the order of starts and ends is just what differs
        // between overlapped runs and runs in turn.
        if (name != "." && name != ".." && name != "events")
            files[name] = e2e::read_file(name);
    }
    if (dir != NULL)
        closedir(dir);
    return files;
}

// A sort that records when it starts and ends in "events", waits first
// for the kinds named in SLOW (so that work goes ahead of it meanwhile) and
// fails for those named in FAIL.
void write_sort(const std::string& slow, const std::string& fail)
{
    // The two arguments are shell case patterns: "a|b" names two work files, and "none" matches no
    // work file. The start is recorded before the wait, so a slow sort is seen to be running. A
    // failing one exits before it writes any output. The sort's status is saved at once, since the
    // echo after it would replace it.
    write_script("testsort", ("echo start $1 >> events\n"
                              "case \"$1\" in " + slow + ") sleep 0.3;; esac\n"
                              "case \"$1\" in " + fail + ") echo end $1 >> events; exit 1;; esac\n"
                              "/usr/bin/sort \"$1\"\nstatus=$?\necho end $1 >> events\nexit $status\n")
                                 .c_str());
    strcpy(g_run.sort_cmd, "testsort");
}

// The dumps of all three kinds, and the files an earlier run left.
void write_book()
{
    // Each index dump holds two records in descending order, so a data file that was never sorted
    // is recognisable.
    test::write_file("fkindex.txt", "ID=C0\nき[1]\t[2:0][2:0]\nか[2]\t[1:0][1:0]\n");
    test::write_file("fktitle.txt", "[1:0]か\n[2:0]き\n");
    test::write_file("fhindex.txt", "ID=C0\n記[1]\t[4:0][4:0]\n表[2]\t[3:0][3:0]\n");
    test::write_file("fhtitle.txt", "[3:0]表\n[4:0]記\n");
    test::write_file("faindex.txt", "ID=C0\nＢ[1]\t[6:0][6:0]\nＡ[2]\t[5:0][5:0]\n");
    test::write_file("fatitle.txt", "[5:0]Ａ\n[6:0]Ｂ\n");
    // The old content includes the file's own name, so a file left alone can be told from one
    // rewritten, removed or mixed up with another.
    for (const IndexKindInfo& kind : INDEX_KINDS) {
        test::write_file(kind.work_file, std::string("old ") + kind.work_file + "\n");
        test::write_file(kind.data_file, std::string("old ") + kind.data_file + "\n");
        test::write_file(kind.title_file, std::string("old ") + kind.title_file + "\n");
    }
}

// The expected result is checked on the run in turn; the overlapped runs are then compared with
// that run. set_up alters the book that write_book has just written and chooses the sort.
struct OrderCase {
    const char* name;
    int result;
    void (*set_up)();
};

struct OrderRun {
    StepResult step;
    std::map<std::string, std::string> files;
    std::string events;
};

// sorted_runs: the work files go to the sort in sorted runs, as they do
// for the platform's own sort (the test's sort orders bytes as that one),
// unless the case's set-up decides otherwise; chunk_size: that of the
// passes (0 for theirs). more: files of the run's other steps, made
// before the case's set-up.
OrderRun run_in_order(const OrderCase& c, int overlap, bool sorted_runs = false,
                      long long chunk_size = 0, void (*more)() = NULL)
{
    test::TempDir dir;
    g_run = RunContext{};
    test::set_index_gaiji_numbering();
    write_book();
    if (more != NULL)
        more();
    g_run.sort_byte_order = sorted_runs;
    g_run.chunk_size = chunk_size;
    c.set_up();
    OrderRun run{run_step((IndexOverlap)overlap), {}, ""};
    run.files = snapshot();
    run.events = e2e::read_file("events");
    return run;
}

TEST(IndexOrder, OverlapLeavesWhatTheOrderInTurnLeaves)
{
    const OrderCase cases[] = {
        {"every sort succeeds", 0, [] { write_sort("fkindex.tmp", "none"); }},
        {"the first sort fails after the others ran ahead", -1,
         [] { write_sort("fkindex.tmp", "fkindex.tmp"); }},
        {"a later sort fails while the first runs", -1,
         [] { write_sort("fkindex.tmp", "fhindex.tmp"); }},
        {"the last sort fails", -1, [] { write_sort("fkindex.tmp|fhindex.tmp", "faindex.tmp"); }},
        {"absent dumps remove old files ahead; the first sort fails", -1,
         [] {
             // Without these dumps the old fhindex.dat and fatitle.dat are due for removal. In
             // turn, the kana sort fails before that point and both survive, so an overlapped run
             // must end with them still in place.
             remove("fhindex.txt");
             remove("fatitle.txt");
             write_sort("fkindex.tmp", "fkindex.tmp");
         }},
        {"absent dumps remove old files ahead; the sorts succeed", 0,
         [] {
             remove("fhindex.txt");
             remove("fatitle.txt");
             write_sort("fkindex.tmp", "none");
         }},
        {"a title step fails while a sort runs", -1,
         [] {
             // The kana heading at block F lies before the base 10, so the title step fails while
             // the kana sort is still waiting. In turn, that sort would have finished first, so
             // its data file must be complete here too.
             test::write_file("fktitle.txt", "[10:0]か\n[F:0]き\n");
             write_sort("fkindex.tmp", "none");
         }},
        {"a title step fails ahead of a sort that fails", -1,
         [] {
             // Two failures: the hyoki titles go wrong first in time, but the kana sort comes
             // first in the order of work, so its failure is the one to be reported.
             test::write_file("fhtitle.txt", "[10:0]表\n[F:0]記\n");
             write_sort("fkindex.tmp", "fkindex.tmp");
         }},
        {"a conversion ahead fails", -1,
         [] {
             test::write_file("fhindex.txt", "ID=A0\n表[1]\t[1:0][1:0]\n");
             write_sort("fkindex.tmp", "none");
         }},
        {"a title data file ahead cannot be created", -1,
         [] {
             // write_book has left a regular file of this name, and mkdir fails on a name already
             // taken.
             remove("fhtitle.dat");
             mkdir("fhtitle.dat", 0755);
             write_sort("fkindex.tmp", "none");
         }},
        {"the conversion beside fails", -1,
         [] {
             test::write_file("faindex.txt", "ID=A0\nＡ[1]\t[5:0][5:0]\n");
             write_sort("fkindex.tmp", "none");
         }},
        {"the first conversion fails while the one beside runs", -1,
         [] {
             // Kana fails before it has anything to sort. Nothing done for alpha in the meantime
             // may show, neither in the files nor in the messages.
             test::write_file("fkindex.txt", "ID=A0\nか[1]\t[1:0][1:0]\n");
             write_sort("none", "none");
         }},
        {"messages beside overflow the hold", 0,
         [] {
             // The 6000 invalid lines come to about 347,000 bytes, each one reported. A valid
             // record stands before and after them, so the conversion must carry on through all of
             // them, and the step still succeeds.
             std::string dump = "ID=C0\nＢ[1]\t[6:0][6:0]\n";
             for (int i = 0; i < 6000; i++)
                 dump += "invalid line " + std::to_string(i) + std::string(40, 'x') + "\n";
             test::write_file("faindex.txt", dump + "Ａ[2]\t[5:0][5:0]\n");
             write_sort("fkindex.tmp", "none");
         }},
        {"messages ahead overflow the hold", 0,
         [] {
             std::string dump = "ID=C0\n記[1]\t[4:0][4:0]\n";
             for (int i = 0; i < 6000; i++)
                 dump += "invalid line " + std::to_string(i) + std::string(40, 'x') + "\n";
             test::write_file("fhindex.txt", dump + "表[2]\t[3:0][3:0]\n");
             write_sort("fkindex.tmp", "none");
         }},
    };
    // Overlapped: 1, and 2 with the alpha conversion beside the others.
    for (const OrderCase& c : cases) {
        OrderRun in_turn = run_in_order(c, 0);
        EXPECT_EQ(in_turn.step.result, c.result) << c.name << "\n" << in_turn.step.console;
        for (int overlap = 1; overlap <= 2; overlap++) {
            SCOPED_TRACE(std::string(c.name) + (overlap == 2 ? ", alpha converted beside" : ""));
            OrderRun overlapped = run_in_order(c, overlap);
            EXPECT_EQ(overlapped.step.result, in_turn.step.result);
            EXPECT_EQ(overlapped.step.console, in_turn.step.console);
            EXPECT_EQ(overlapped.step.log, in_turn.step.log);
            // Compares all names and contents at once; the loops after it only name the files that
            // are missing, different or left over.
            EXPECT_TRUE(overlapped.files == in_turn.files);
            for (const auto& file : in_turn.files) {
                auto other = overlapped.files.find(file.first);
                if (other == overlapped.files.end())
                    ADD_FAILURE() << file.first << " is missing after the overlapped run";
                else
                    EXPECT_EQ(other->second, file.second) << file.first;
            }
            for (const auto& file : overlapped.files)
                EXPECT_TRUE(in_turn.files.count(file.first)) << file.first << " left over";
        }
    }
}

// Work files in sorted runs change nothing that the step leaves: the
// data files are the same, and a failed sort leaves its work file in dump
// order, as without runs. Small chunks make many runs of a
// dump written against the byte order, with invalid lines among them.
TEST(IndexOrder, SortedRunsLeaveWhatDumpOrderLeaves)
{
    const OrderCase cases[] = {
        {"every sort succeeds", 0,
         [] {
             std::string dump = "ID=C0\n";
             for (int i = 400; i > 0; i--) {
                 dump += "か" + std::to_string(i % 7) + "[1]\t[" + std::to_string(i) + ":" +
                         std::to_string(i % 3) + "][1:0]\n";
                 if (i % 50 == 0)
                     dump += "invalid " + std::to_string(i) + "\n";
             }
             test::write_file("fkindex.txt", dump);
             write_sort("fkindex.tmp", "none");
         }},
        {"the first sort fails after the others ran ahead", -1,
         [] { write_sort("fkindex.tmp", "fkindex.tmp"); }},
        {"a later sort fails", -1, [] { write_sort("fkindex.tmp", "fhindex.tmp"); }},
        {"the last sort fails, its work file long", -1,
         [] {
             std::string dump = "ID=C0\n";
             for (int i = 300; i > 0; i--)
                 dump += "Ａ[1]\t[" + std::to_string(i) + ":0][5:0]\n";
             test::write_file("faindex.txt", dump);
             write_sort("none", "faindex.tmp");
         }},
        {"the sort cannot write its data file", -1,
         [] {
             remove("fhindex.dat");
             mkdir("fhindex.dat", 0755);
             write_sort("none", "none");
         }},
    };
    for (const OrderCase& c : cases) {
        OrderRun in_turn = run_in_order(c, 0, false, 200);
        EXPECT_EQ(in_turn.step.result, c.result) << c.name << "\n" << in_turn.step.console;
        for (int overlap = 0; overlap <= 2; overlap++) {
            SCOPED_TRACE(std::string(c.name) + ", overlap " + std::to_string(overlap));
            OrderRun runs = run_in_order(c, overlap, true, 200);
            EXPECT_EQ(runs.step.result, in_turn.step.result);
            EXPECT_EQ(runs.step.console, in_turn.step.console);
            EXPECT_EQ(runs.step.log, in_turn.step.log);
            EXPECT_EQ(runs.files.size(), in_turn.files.size());
            for (const auto& file : in_turn.files) {
                auto other = runs.files.find(file.first);
                if (other == runs.files.end())
                    ADD_FAILURE() << file.first << " is missing after the run in sorted runs";
                else
                    EXPECT_EQ(other->second, file.second) << file.first;
            }
        }
    }
}

// The sort goes through its input in sorted runs only when it is the
// platform's own: a program of the user's gets the lines in dump order,
// for it may order them otherwise (here: it keeps the order it is given).
TEST(IndexOrder, AUsersSortGetsTheLinesInDumpOrder)
{
    const OrderCase c = {"a user's sort", 0, [] {
                             write_script("mysort", "cp \"$1\" \"seen.$1\"\ncat \"$1\"\n");
                             strcpy(g_run.sort_cmd, "mysort");
                             ASSERT_EQ(find_sort_command([](const char*) {}), 0);
                         }};
    for (int overlap = 0; overlap <= 2; overlap++) {
        OrderRun run = run_in_order(c, overlap, true);
        EXPECT_EQ(run.files["seen.fkindex.tmp"],
                  "00000002|0000|00000002|0000|き|\n00000001|0000|00000001|0000|か|\n");
        EXPECT_EQ(run.files["fkindex.dat"], run.files["seen.fkindex.tmp"]);
    }
}

// The old HTML file, which the next step makes anew, is gone once the
// step has succeeded and back as it was after a failure, in every order of
// work, with no aside name left; a name that cannot be put back (here a
// directory) stays as it is.
void write_old_html()
{
    strcpy(g_run.html_name, "BOOK.html");
    test::write_file("BOOK.html", "old BOOK.html\n");
}

void make_html_a_directory()
{
    strcpy(g_run.html_name, "BOOK.html");
    mkdir("BOOK.html", 0755);
}

TEST(IndexOrder, TheOldHtmlGoesOnlyWithASucceedingStep)
{
    const OrderCase cases[] = {
        {"every sort succeeds", 0, [] { write_sort("fkindex.tmp", "none"); }},
        {"the first sort fails", -1, [] { write_sort("fkindex.tmp", "fkindex.tmp"); }},
        {"the last sort fails", -1, [] { write_sort("fkindex.tmp", "faindex.tmp"); }},
        {"a conversion fails", -1,
         [] {
             test::write_file("fhindex.txt", "ID=A0\n表[1]\t[1:0][1:0]\n");
             write_sort("none", "none");
         }},
    };
    for (const OrderCase& c : cases) {
        for (int overlap = 0; overlap <= 2; overlap++) {
            SCOPED_TRACE(std::string(c.name) + ", overlap " + std::to_string(overlap));
            OrderRun run = run_in_order(c, overlap, false, 0, write_old_html);
            EXPECT_EQ(run.step.result, c.result);
            if (c.result == 0)
                EXPECT_EQ(run.files.count("BOOK.html"), 0u);
            else
                EXPECT_EQ(run.files["BOOK.html"], "old BOOK.html\n");
            EXPECT_EQ(run.files.count("BOOK.html.dictbake-aside"), 0u);

            OrderRun kept = run_in_order(c, overlap, false, 0, make_html_a_directory);
            EXPECT_EQ(kept.step.result, c.result);
            EXPECT_EQ(kept.files.count("BOOK.html"), 1u) << "the directory stays";
            EXPECT_EQ(kept.files.count("BOOK.html.dictbake-aside"), 0u);
        }
    }
}

// A run killed while it worked ahead leaves old files under their aside
// names; the next run removes every one of them whatever its order of
// work and its outcome, and never a file the user named, such as NAME.old.
void plant_left_files()
{
    for (const IndexKindInfo& kind : INDEX_KINDS) {
        for (const char* file : {kind.work_file, kind.data_file, kind.title_file}) {
            test::write_file(std::string(file) + ".dictbake-aside", "killed\n");
            test::write_file(std::string(file) + ".old", "mine\n");
        }
    }
}

TEST(IndexOrder, AsideFilesOfAKilledRunGoAndTheUsersStay)
{
    const OrderCase cases[] = {
        {"every sort succeeds", 0,
         [] {
             plant_left_files();
             write_sort("fkindex.tmp", "none");
         }},
        {"the first sort fails", -1,
         [] {
             plant_left_files();
             write_sort("fkindex.tmp", "fkindex.tmp");
         }},
    };
    for (const OrderCase& c : cases) {
        for (int overlap = 0; overlap <= 2; overlap++) {
            SCOPED_TRACE(std::string(c.name) + ", overlap " + std::to_string(overlap));
            OrderRun run = run_in_order(c, overlap);
            EXPECT_EQ(run.step.result, c.result);
            int users = 0;
            for (const auto& file : run.files) {
                const std::string& name = file.first;
                EXPECT_EQ(name.find(".dictbake-aside"), std::string::npos) << name << " left";
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".old") == 0) {
                    EXPECT_EQ(file.second, "mine\n") << name;
                    users++;
                }
            }
            EXPECT_EQ(users, 9);
        }
    }
}

// The overlap is real: the hyoki sort starts before the kana sort has
// ended, where the order in turn runs one sort after the other.
TEST(IndexOrder, SortsRunAtOnceOnlyWithOverlap)
{
    const OrderCase c = {"every sort succeeds", 0, [] { write_sort("fkindex.tmp", "none"); }};
    EXPECT_EQ(run_in_order(c, 0).events,
              "start fkindex.tmp\nend fkindex.tmp\nstart fhindex.tmp\nend fhindex.tmp\n"
              "start faindex.tmp\nend faindex.tmp\n");
    std::string events = run_in_order(c, 1).events;
    // In the overlapped run only these two orderings are checked, as the rest may vary. find
    // returns the largest size_t for an event that never happened, so a sort that did not start
    // fails the comparison.
    EXPECT_LT(events.find("start fhindex.tmp"), events.find("end fkindex.tmp")) << events;
    EXPECT_LT(events.find("start faindex.tmp"), events.find("end fkindex.tmp")) << events;
}

}  // namespace
