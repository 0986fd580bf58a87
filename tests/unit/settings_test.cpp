// load_settings line rules and find_sort_command, called directly in a
// temporary directory with the console captured.
#include <gtest/gtest.h>

#include <string>

#include "dictbake.h"
#include "e2e/harness.h"
#include "messages/messages.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "unit/temp_dir.h"

namespace {

// load() cuts the captured console at this line. Were the echo absent, find would give npos and
// the whole console would count as messages.
const std::string ECHO_HEAD = "変換設定は以下のとおりです\n";

// What one load() saw. The stored settings are not in here: they stay in the global g_run until
// the next load or reset.
struct Loaded {
    int status;
    std::string messages;  // console before the echo
    std::string console;
};

using test::write_file;

// As dictbake does: the settings' messages on the console and in the log.
void say(const char* text)
{
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    report("%s", text);
}

// Needs a live TempDir in the caller, since it overwrites dictbake.ini in the working directory.
Loaded load(const std::string& ini)
{
    // A fresh context per load: otherwise a row that expects an empty field could see the value an
    // earlier row left there.
    g_run = RunContext{};
    write_file("dictbake.ini", ini);
    testing::internal::CaptureStdout();
    int status = load_settings(say);
    std::string console = testing::internal::GetCapturedStdout();
    size_t echo = console.find(ECHO_HEAD);
    return {status, console.substr(0, echo), console};
}

// Pointer to a text member of RunContext, so that one table can check different settings. It binds
// to arrays of exactly SETTING_TEXT_SIZE chars; a member of another size does not compile here.
typedef char (RunContext::*TextField)[SETTING_TEXT_SIZE];

// One settings file and the single field checked after it. The expected status has no column: it
// follows from messages, 0 when empty and -1 otherwise.
struct LineCase {
    const char* what;
    std::string ini;
    std::string messages;  // "" for a good file
    TextField field;
    std::string value;
};

// These strings must stay above LINE_CASES, which copies them while it is initialised; objects in
// one file are initialised in the order they are defined.
const std::string BAD_1 = "設定ファイルに不正な行があります(1行め)\n";
const std::string BAD_2 = "設定ファイルに不正な行があります(2行め)\n";
// Length and characters are judged separately, so a 9-byte lower-case name gives this message and
// then DIR_CHARS for the same line.
const std::string LONG_DIR = "書籍ディレクトリ名が8バイトを超えています(1行め)\n";
const std::string DIR_CHARS = "書籍ディレクトリ名に不正な文字(A-Z0-9_以外)が含まれています(1行め)\n";
const std::string TITLE_1 = "書籍タイトルに1バイト文字が含まれています(1行め)\n";
const std::string TYPE_1 = "未知の書籍種別が指定されています(1行め)\n";

// A bad row still has a value to check: a rejected title, kind or overlong directory name is
// stored all the same. The file names derived from BOOKDIR are set only while no line so far was
// bad: AB, a bad line, then CD leaves AB.html. In "SORTCMD x # y = z" the # stands before the =,
// so it starts no comment and the value is z.
const LineCase LINE_CASES[] = {
    {"value keeps inner and trailing spaces", "SORTCMD= my sort  \t# c\n", "",
     &RunContext::sort_cmd, "my sort  "},
    {"value ends at #", "SORTCMD=a#b\n", "", &RunContext::sort_cmd, "a"},
    {"text before the = is skipped", "SORTCMD x # y = z\n", "", &RunContext::sort_cmd, "z"},
    {"no = gives an empty value", "SORTCMD\n", "", &RunContext::sort_cmd, ""},
    {"CR LF line end", "SORTCMD=s\r\n", "", &RunContext::sort_cmd, "s"},
    {"the last value stands", "SORTCMD=a\nSORTCMD=b\n", "", &RunContext::sort_cmd, "b"},
    {"path keeps its separator", "OUTPATH=o/\n", "", &RunContext::out_path, "o/"},
    {"path gets a separator", "OUTPATH=o\n", "", &RunContext::out_path, "o/"},
    {"lower-case key", "sortcmd=s\n", BAD_1, &RunContext::sort_cmd, ""},
    {"empty key", "=s\n", BAD_1, &RunContext::sort_cmd, ""},
    {"last line of spaces without line end", "SORTCMD=s\n   ", BAD_2, &RunContext::sort_cmd, "s"},
    {"indented comment and blank lines", "  # c\n\t\n\nSORTCMD=s\n", "", &RunContext::sort_cmd,
     "s"},
    {"title of two-byte characters", "BOOKTITLE=国語の本\n", "", &RunContext::book_title,
     "国語の本"},
    {"empty title", "BOOKTITLE=\n", "", &RunContext::book_title, ""},
    {"title with a half-width space", "BOOKTITLE=国語 本\n", TITLE_1, &RunContext::book_title,
     "国語 本"},
    {"title with a letter", "BOOKTITLE=国語A\n", TITLE_1, &RunContext::book_title, "国語A"},
    {"title ending in a lone lead byte", "BOOKTITLE=国語\x96", TITLE_1, &RunContext::book_title,
     "国語\x96"},
    {"kind followed by a space", "BOOKTYPE=国語辞典 \n", TYPE_1, &RunContext::book_type,
     "国語辞典 "},
    {"kind followed by a tab", "BOOKTYPE=国語辞典\tx\n", "", &RunContext::book_type, "国語辞典"},
    {"kind followed by #", "BOOKTYPE=国語辞典#x\n", "", &RunContext::book_type, "国語辞典"},
    {"last kind", "BOOKTYPE=類語辞典\n", "", &RunContext::book_type, "類語辞典"},
    {"unknown kind", "BOOKTYPE=辞典\n", TYPE_1, &RunContext::book_type, "辞典"},
    {"directory name of 8 bytes", "BOOKDIR=AZ09_XYZ\n", "", &RunContext::html_name,
     "AZ09_XYZ.html"},
    {"empty directory name", "BOOKDIR=\n", "", &RunContext::definition_name, ".pks"},
    {"directory name of 9 bytes", "BOOKDIR=AZ09_XYZW\n", LONG_DIR, &RunContext::book_dir,
     "AZ09_XYZW"},
    {"lower-case directory name", "BOOKDIR=Ab\n", DIR_CHARS, &RunContext::html_name, ""},
    {"9-byte lower-case directory name", "BOOKDIR=abcdefghi\n", LONG_DIR + DIR_CHARS,
     &RunContext::definition_name, ""},
    {"bad line before the directory", "x\nBOOKDIR=AB\n", BAD_1, &RunContext::html_name, ""},
    {"bad line after the directory", "BOOKDIR=AB\nx\n", BAD_2, &RunContext::html_name,
     "AB.html"},
    {"later directory after a bad line keeps the names", "BOOKDIR=AB\nx\nBOOKDIR=CD\n", BAD_2,
     &RunContext::html_name, "AB.html"},
};

TEST(LoadSettings, LineRules)
{
    test::TempDir dir;
    for (const LineCase& c : LINE_CASES) {
        Loaded r = load(c.ini);
        EXPECT_EQ(r.messages, c.messages) << c.what;
        // Two messages for one line still give -1: the status is no count of bad lines.
        EXPECT_EQ(r.status, c.messages.empty() ? 0 : -1) << c.what;
        EXPECT_EQ(std::string(g_run.*c.field), c.value) << c.what;
    }
}

// A number that does not parse is no bad line, so the status stays 0. "yes" gives 0, " -12x" stops
// at the x and gives -12, and values beyond the int range end at its limits.
TEST(LoadSettings, Numbers)
{
    test::TempDir dir;
    // The lowest int is written as -2147483647 - 1 because 2147483648 does not fit an int before
    // the minus is applied.
    struct {
        const char* ini;
        int auto_kana;
        int eb_type;
    } cases[] = {
        {"AUTOKANA=yes\nEBTYPE=1 # one\n", 0, 1},
        {"AUTOKANA= -12x\nEBTYPE=+7\n", -12, 7},
        {"AUTOKANA=99999999999\nEBTYPE=-99999999999\n", 2147483647, -2147483647 - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(load(c.ini).status, 0) << c.ini;
        EXPECT_EQ(g_run.auto_kana, c.auto_kana) << c.ini;
        EXPECT_EQ(g_run.eb_type, c.eb_type) << c.ini;
    }
}

// A read takes at most 511 bytes: the rest of a longer line is a line of
// its own, counted as such.
TEST(LoadSettings, LongLinesAreReadInPieces)
{
    test::TempDir dir;
    std::string comment = "#" + std::string(520, 'c') + "\n";   // pieces: 511, "ccc...\n"
    std::string value = "SORTCMD=" + std::string(600, 'v') + "\n";  // 511, then 97 v
    Loaded r = load(comment + value + "BOOKDIR=X\n");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.messages, "設定ファイルに不正な行があります(2行め)\n"
                          "設定ファイルに不正な行があります(4行め)\n");
    EXPECT_EQ(std::string(g_run.sort_cmd), std::string(503, 'v'));
    EXPECT_EQ(std::string(g_run.book_dir), "X");
}

TEST(LoadSettings, KeysOf256BytesOrMoreMatchNothing)
{
    test::TempDir dir;
    // The first key is 7 + 249 = 256 bytes, the shortest at the limit. Two begin with a real key
    // name, which must not be enough to match. The longest line has 410 bytes, below the 511 of
    // one read, so the line numbers are those of the file.
    std::string ini = "SORTCMD" + std::string(249, 'X') + "=a\n" + "BOOKDIR" + std::string(400, 'R') +
                      "=b\n" + std::string(300, '\x88') + "=c\nSORTCMD=s\n";
    Loaded r = load(ini);
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.messages, "設定ファイルに不正な行があります(1行め)\n"
                          "設定ファイルに不正な行があります(2行め)\n"
                          "設定ファイルに不正な行があります(3行め)\n");
    EXPECT_EQ(std::string(g_run.book_dir), "");
    EXPECT_EQ(std::string(g_run.sort_cmd), "s");
}

TEST(LoadSettings, EchoShowsTheStoredValuesAfterTheBadLines)
{
    test::TempDir dir;
    Loaded r = load("BASEPATH=b\nOUTPATH=o\nSORTCMD=s\nAUTOKANA=1\nEBTYPE=2\n"
                    "BOOKTITLE=題 名\nBOOKTYPE=一般書物\nBOOKDIR=BK\n");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.console, "書籍タイトルに1バイト文字が含まれています(6行め)\n"
                         "変換設定は以下のとおりです\n"
                         "  BASEPATH = b/\n"
                         "  OUTPATH = o/\n"
                         "  SORTCMD = s\n"
                         "  AUTOKANA = 1\n"
                         "  EBTYPE = 2\n"
                         "  BOOKTITLE = 題 名\n"
                         "  BOOKTYPE = 一般書物\n"
                         "  BOOKDIR = BK\n"
                         "  生成されるHTMLファイル = \n"
                         "  生成されるPKSファイル = \n");
    // The log must hold the same bytes as the console, echo included.
    EXPECT_EQ(e2e::read_file("dictbake.log"), r.console);
}

// The quiet reading takes the same values and counts the bad lines, but
// shows nothing and leaves no log; a missing file is -1.
TEST(ReadSettingsQuietly, SameValuesNoMessagesNoLog)
{
    test::TempDir dir;
    const std::string ini = "BASEPATH=b\nbad line\nAUTOKANA=1\nBOOKTYPE=辞典\nBOOKDIR=BK\n";
    Loaded loud = load(ini);
    // A copy, because the quiet reading below starts from a reset g_run.
    RunContext loud_run = g_run;
    // The loud reading left this log; with it in place the check for no log would fail.
    remove("dictbake.log");

    g_run = RunContext{};
    testing::internal::CaptureStdout();
    int bad_lines = read_settings_quietly();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(loud.status, -1);
    // The line without a known key and the unknown kind: here the result is a count, where
    // load_settings gives -1.
    EXPECT_EQ(bad_lines, 2);
    EXPECT_FALSE(test::file_exists("dictbake.log"));
    EXPECT_STREQ(g_run.base_path, loud_run.base_path);
    EXPECT_STREQ(g_run.book_type, loud_run.book_type);
    EXPECT_STREQ(g_run.html_name, loud_run.html_name);
    EXPECT_EQ(g_run.auto_kana, 1);

    // With no file the result is -1, which cannot be mistaken for a count of bad lines.
    remove("dictbake.ini");
    testing::internal::CaptureStdout();
    EXPECT_EQ(read_settings_quietly(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(test::file_exists("dictbake.log"));
}

// chosen is what g_run.sort_cmd holds afterwards. On failure that is the SORTCMD given, unchanged.
struct SortCase {
    const char* what;
    const char* sort_cmd;
    const char* const* candidates;
    int status;
    const char* chosen;
    const char* console;
};

// Candidate lists end with NULL, as no length is passed along.
const char* const NONE_THERE[] = {"missing-1", "missing-2", NULL};
// Both present and dir exist, so choosing present shows that the order of the list decides.
const char* const SECOND_THERE[] = {"missing-1", "present", "dir", NULL};
const char* const DIR_FIRST[] = {"dir", "present", NULL};
const char* const EMPTY_LIST[] = {NULL};

TEST(FindSortCommand, ChoosesTheFirstEntryThatExists)
{
    test::TempDir dir;
    // An empty file is enough: the search asks whether an entry exists, not whether it can run.
    write_file("present", "");
    ASSERT_EQ(system("mkdir dir"), 0);
    // SORTCMD is tried before the list. With "nope" and SECOND_THERE, nope and missing-1 are
    // passed over, present replaces nope in sort_cmd, and nothing is printed.
    const SortCase cases[] = {
        {"nothing anywhere", "", NONE_THERE, -1, "", "ソートコマンドが見つかりません\n"},
        {"missing SORTCMD and candidates", "nope", NONE_THERE, -1, "nope",
         "ソートコマンドが見つかりません\n"},
        {"empty list", "", EMPTY_LIST, -1, "", "ソートコマンドが見つかりません\n"},
        {"missing SORTCMD is passed over", "nope", SECOND_THERE, 0, "present", ""},
        {"SORTCMD that exists", "present", NONE_THERE, 0, "present", ""},
        {"SORTCMD comes first", "dir", SECOND_THERE, 0, "dir", ""},
        {"any kind of entry", "", DIR_FIRST, 0, "dir", ""},
    };
    for (const SortCase& c : cases) {
        g_run = RunContext{};
        snprintf(g_run.sort_cmd, sizeof g_run.sort_cmd, "%s", c.sort_cmd);
        testing::internal::CaptureStdout();
        int status = find_sort_command(say, c.candidates);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(std::string(g_run.sort_cmd), c.chosen) << c.what;
        // None of these names is the platform's own sort, so the flag stays false whether or not a
        // command was found.
        EXPECT_FALSE(g_run.sort_byte_order) << c.what;
    }
}

// Only the platform's own sort, named by SORTCMD or found, is taken for a
// sort in byte order; a program of the user's may order otherwise.
TEST(FindSortCommand, KnowsTheBuiltInSortOrdersBytes)
{
    test::TempDir dir;
    write_file("my_sort", "");
    write_file("present", "");
    // The platform's first candidate has to exist on the machine that runs the test, or the search
    // fails.
    const char* const BUILT_IN_FIRST[] = {PLATFORM_SORT_CANDIDATES[0], NULL};
    // The third row has both sorts at hand: my_sort wins as SORTCMD, so the flag must follow the
    // chosen command and not the list.
    struct {
        const char* sort_cmd;
        const char* const* candidates;
        bool byte_order;
    } cases[] = {
        {"", BUILT_IN_FIRST, PLATFORM_SORT_BYTE_ORDER},
        {PLATFORM_SORT_CANDIDATES[0], NONE_THERE, PLATFORM_SORT_BYTE_ORDER},
        {"my_sort", BUILT_IN_FIRST, false},
        {"", SECOND_THERE, false},
    };
    for (const auto& c : cases) {
        g_run = RunContext{};
        snprintf(g_run.sort_cmd, sizeof g_run.sort_cmd, "%s", c.sort_cmd);
        ASSERT_EQ(find_sort_command(say, c.candidates), 0) << c.sort_cmd;
        EXPECT_EQ(g_run.sort_byte_order, c.byte_order) << c.sort_cmd;
    }
}

}  // namespace
