// The settings steps through the real program: the echo, bad lines, the
// base and output directories and the sort program.
//
// A run whose settings fail is compared whole, console and log. A run whose
// settings pass goes on into the later steps, so only its start is compared
// (up to the echo and the directory lines), and the rest is checked for
// the absence of any directory or sort-program message. Those runs name a
// file of the book as SORTCMD, so that they do not depend on the sort
// programs of the machine, except where that is what is tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

struct Echo {
    std::string base, out, sort;
    int auto_kana = 0, eb_type = 0;
    std::string title, type, dir, html, pks;
};

std::string echo(const Echo& e)
{
    return "変換設定は以下のとおりです\n"
           "  BASEPATH = " + e.base + "\n"
           "  OUTPATH = " + e.out + "\n"
           "  SORTCMD = " + e.sort + "\n"
           "  AUTOKANA = " + std::to_string(e.auto_kana) + "\n"
           "  EBTYPE = " + std::to_string(e.eb_type) + "\n"
           "  BOOKTITLE = " + e.title + "\n"
           "  BOOKTYPE = " + e.type + "\n"
           "  BOOKDIR = " + e.dir + "\n"
           "  生成されるHTMLファイル = " + e.html + "\n"
           "  生成されるPKSファイル = " + e.pks + "\n";
}

Echo only_dir(const std::string& dir, bool derived)
{
    Echo e;
    e.dir = dir;
    if (derived) {
        e.html = dir + ".html";
        e.pks = dir + ".pks";
    }
    return e;
}

Echo only_base(const std::string& base)
{
    Echo e;
    e.base = base;
    return e;
}

// A file that passes the status query of the sort program.
const std::string SORT_LINE = "SORTCMD=my_sort\n";

Echo with_sort(Echo e)
{
    e.sort = "my_sort";
    return e;
}

std::string moved_line(const e2e::Book& book)
{
    return "作業ディレクトリ " + book.shown_dir() + " に移動しました\n";
}

struct Case {
    const char* what;
    std::string ini;
    std::vector<std::string> dirs;    // made before the run
    std::vector<std::string> files;   // made before the run
    std::string output;               // the steps' console text
    std::vector<std::string> absent;  // names that must not exist after
};

void expect_failed_run(const Case& c)
{
    e2e::Book book;
    book.write("dictbake.ini", c.ini);
    for (const std::string& d : c.dirs)
        book.make_dir(d);
    for (const std::string& f : c.files)
        book.write(f, "x");
    e2e::RunResult r = book.run();
    std::string moved = moved_line(book);
    EXPECT_EQ(r.exit_status, 1) << c.what;
    EXPECT_EQ(e2e::mask_times(r.console),
              e2e::text(moved + c.output + "変換処理に失敗しました\n経過時間: <elapsed>\n"))
        << c.what;
    EXPECT_EQ(e2e::mask_times(r.log),
              e2e::text("開始時刻: <time>\n" + moved + c.output +
                        "変換処理に失敗しました\n終了時刻: <time>\n経過時間: <elapsed>\n\n"))
        << c.what;
    for (const std::string& name : c.absent)
        EXPECT_FALSE(book.exists(name)) << c.what << ": " << name;
}

TEST(Settings, FailingSettingsEndTheRun)
{
    const std::string s = e2e::sep();
    const Case cases[] = {
        {"bad lines are counted with comment and blank lines",
         "# comment\n  # indented\n\nBOKDIR=X\nBOOKDIR=ABC\nbooktitle=x\n",
         {},
         {},
         "設定ファイルに不正な行があります(4行め)\n"
         "設定ファイルに不正な行があります(6行め)\n" + echo(only_dir("ABC", false)),
         {}},
        {"book directory name of 9 bytes", "BOOKDIR=ABCDEFGHI\n", {}, {},
         "書籍ディレクトリ名が8バイトを超えています(1行め)\n" + echo(only_dir("ABCDEFGHI", false)),
         {}},
        {"book directory name with lower-case letters", "# c\nBOOKDIR=Dict\n", {}, {},
         "書籍ディレクトリ名に不正な文字(A-Z0-9_以外)が含まれています(2行め)\n" +
             echo(only_dir("Dict", false)),
         {}},
        {"bad title and kind, then the directory name", "BOOKTITLE=本 A\nBOOKTYPE=辞書\nBOOKDIR=AB\n",
         {}, {},
         "書籍タイトルに1バイト文字が含まれています(1行め)\n"
         "未知の書籍種別が指定されています(2行め)\n" +
             [] {
                 Echo e = only_dir("AB", false);
                 e.title = "本 A";
                 e.type = "辞書";
                 return echo(e);
             }(),
         {}},
        {"the parent of the base directory is missing", "BASEPATH=a/b\nOUTPATH=c\n", {}, {},
         [&] {
             Echo e = only_base("a/b" + s);
             e.out = "c" + s;
             return echo(e);
         }() + "基準ディレクトリ a/b が作れません\n",
         {"a", "c"}},
        {"a file in the place of the base directory", "BASEPATH=base\nOUTPATH=out\n", {}, {"base"},
         [&] {
             Echo e = only_base("base" + s);
             e.out = "out" + s;
             return echo(e);
         }() + "基準ディレクトリ base と同名のファイルがあります\n",
         {"out"}},
        {"a file in the place of the output directory", "BASEPATH=base/\nOUTPATH=out\n", {},
         {"out"},
         [&] {
             Echo e = only_base("base/");
             e.out = "out" + s;
             return echo(e);
         }() + "基準ディレクトリ base を新規作成しました\n"
               "出力先ディレクトリ out と同名のファイルがあります\n",
         {}},
    };
    for (const Case& c : cases)
        expect_failed_run(c);
}

// A bad settings file that looks like UTF-8 gets one more line, naming the
// encoding; a Shift_JIS file, or a UTF-8 one of ASCII alone, does not.
TEST(Settings, FileSavedAsUtf8IsNamedAfterTheUsualMessages)
{
    const std::string hint = "dictbake.ini は UTF-8 で保存されているようです。Shift_JIS で保存し直してください\n";
    Echo utf8_type = only_dir("AB", false);
    utf8_type.type = u8"国語辞典";
    Echo sjis_type = only_dir("AB", false);
    sjis_type.type = "辞書";
    std::string long_comment = "# " + std::string(508, 'x') + u8"見出し\n";  // a character cut by a read
    const Case cases[] = {
        {"UTF-8 with two-byte characters", std::string(u8"BOOKTYPE=国語辞典\n") + "BOOKDIR=AB\n", {}, {},
         "未知の書籍種別が指定されています(1行め)\n" + echo(utf8_type) + hint, {}},
        {"UTF-8 split across reads", long_comment + u8"BOOKTYPE=国語辞典\nBOOKDIR=AB\n", {}, {},
         "設定ファイルに不正な行があります(2行め)\n"  // the comment's second read
         "未知の書籍種別が指定されています(3行め)\n" + echo(utf8_type) + hint, {}},
        {"a byte-order mark before ASCII", "\xEF\xBB\xBF" "BOOKDIR=AB\n", {}, {},
         "設定ファイルに不正な行があります(1行め)\n" + echo(only_dir("", false)) + hint, {}},
        {"Shift_JIS", "BOOKTYPE=辞書\nBOOKDIR=AB\n", {}, {},
         "未知の書籍種別が指定されています(1行め)\n" + echo(sjis_type), {}},
        {"ASCII alone", "BOOKDIRR=AB\n", {}, {},
         "設定ファイルに不正な行があります(1行め)\n" + echo(only_dir("", false)), {}},
    };
    for (const Case& c : cases)
        expect_failed_run(c);
}

// Runs a book whose settings pass and checks the start of the console and
// the log; returns the console after the checked part.
std::string expect_passing_settings(e2e::Book& book, const Case& c)
{
    for (const std::string& d : c.dirs)
        book.make_dir(d);
    for (const std::string& f : c.files)
        book.write(f, "x");
    book.write("my_sort", "");
    e2e::RunResult r = book.run();
    std::string head = e2e::text(moved_line(book) + c.output);
    std::string console = e2e::mask_times(r.console);
    EXPECT_EQ(console.substr(0, head.size()), head) << c.what;
    std::string log_head = e2e::text("開始時刻: <time>\n" + moved_line(book) + c.output);
    EXPECT_EQ(e2e::mask_times(r.log).substr(0, log_head.size()), log_head) << c.what;
    std::string rest = console.size() > head.size() ? console.substr(head.size()) : "";
    EXPECT_EQ(rest.find("ディレクトリ"), std::string::npos) << c.what << "\n" << rest;
    EXPECT_EQ(rest.find("ソートコマンドが見つかりません"), std::string::npos) << c.what;
    for (const std::string& name : c.absent)
        EXPECT_FALSE(book.exists(name)) << c.what << ": " << name;
    return rest;
}

TEST(Settings, GoodFileIsEchoedLineByLine)
{
    const std::string s = e2e::sep();
    Echo all;
    all.base = "base" + s;
    all.out = "out/";
    all.sort = "no/such/sort";
    all.auto_kana = 1;
    all.eb_type = 2;
    all.title = "国語の本";
    all.type = "国語辞典";
    all.dir = "KOKUGO_8";
    all.html = "KOKUGO_8.html";
    all.pks = "KOKUGO_8.pks";
    const std::string ini = "# the book\nBASEPATH = base\nOUTPATH=out/\t# tool output\n"
                            "SORTCMD=no/such/sort\nAUTOKANA=1\nEBTYPE=2 # type\n"
                            "BOOKTITLE=国語の本\nBOOKTYPE=国語辞典\t# kind\nBOOKDIR=KOKUGO_8\n";
    std::vector<Case> cases = {
        {"both directories missing", ini + SORT_LINE, {}, {},
         echo(with_sort(all)) + "基準ディレクトリ base を新規作成しました\n"
                                "出力先ディレクトリ out を新規作成しました\n",
         {}},
    };
    // The built-in sort programs are passed over to as well (the Windows
    // suite puts one at C:\Windows\System32\sort.exe).
    cases.push_back({"existing directories, a SORTCMD that names nothing", ini,
                     {"base", "out"}, {}, echo(all), {}});
    for (const Case& c : cases) {
        e2e::Book book;
        book.write("dictbake.ini", c.ini);
        expect_passing_settings(book, c);
        EXPECT_TRUE(book.exists("base/") && book.exists("out/")) << c.what;
    }
}

TEST(Settings, CreatedDirectoriesAreReportedOnce)
{
    e2e::Book book;
    book.write("dictbake.ini", "BASEPATH=base\n" + SORT_LINE);
    Echo e = with_sort(only_base("base" + e2e::sep()));
    Case first = {"first run", "", {}, {}, echo(e) + "基準ディレクトリ base を新規作成しました\n", {}};
    expect_passing_settings(book, first);
    Case second = {"second run", "", {}, {}, echo(e), {}};
    expect_passing_settings(book, second);
}

TEST(Settings, BasePathForms)
{
    const std::string s = e2e::sep();
    const bool windows = e2e::windows_binary();
    struct PathCase {
        const char* what;
        std::string line;
        std::string shown;    // in the echo
        std::string created;  // the directory reported as created, "" for none
    };
    std::vector<PathCase> cases = {
        {"a name gets a separator", "BASEPATH=dict\n", "dict" + s, "dict"},
        {"a name with blanks around the =", "BASEPATH \t= \tdict\n", "dict" + s, "dict"},
        {"a name ending in /", "BASEPATH = dict/\n", "dict/", "dict"},
        {"an empty value is the root", "BASEPATH=\n", s, ""},
        {"no = is the root", "BASEPATH\n", s, ""},
        {"words between the key and the =", "BASEPATH is the = dict\n", "dict" + s, "dict"},
        {"a value ending in a backslash", "BASEPATH=dict\\\n", windows ? "dict\\" : "dict\\/",
         windows ? "dict" : "dict\\"},
        // The trail byte of 表 is 0x5C, a backslash on Windows.
        {"a value ending in a two-byte character", "BASEPATH=dict表\n", "dict表" + s, "dict表"},
    };
    if (!windows)
        cases.push_back({"the root itself", "BASEPATH=/\n", "/", ""});
    for (const PathCase& c : cases) {
        e2e::Book book;
        // A root base path would take the outputs into the root of the
        // machine (on wine too, whose current drive is the root): there an
        // output directory that cannot be made stops the run first.
        const bool root = c.created.empty();
        book.write("dictbake.ini", c.line + SORT_LINE + (root ? "OUTPATH=blocked\n" : ""));
        Echo e = with_sort(only_base(c.shown));
        if (root)
            e.out = "blocked" + s;
        std::string output = echo(e);
        if (!c.created.empty())
            output += "基準ディレクトリ " + c.created + " を新規作成しました\n";
        if (root)
            output += "出力先ディレクトリ blocked と同名のファイルがあります\n";
        std::vector<std::string> files;
        if (root)
            files.push_back("blocked");
        expect_passing_settings(book, {c.what, "", {}, files, output, {}});
        // wine spells names outside ASCII with a code page of its own.
        bool ascii = std::none_of(c.created.begin(), c.created.end(),
                                  [](char ch) { return (unsigned char)ch >= 0x80; });
        if (!c.created.empty() && (ascii || !windows)) {
            EXPECT_TRUE(book.exists(c.created + "/")) << c.what;
        }
    }
}

}  // namespace
