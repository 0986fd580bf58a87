// The index preparation step through the real program: the index data
// files after the outside sort, the title data files, the messages, and a
// run that stops at this step.
//
// A run that passes this step goes on into the later steps, so its console
// is compared from the gaiji line up to the end of this step's lines.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "e2e/harness.h"

namespace {

const char GAIJI_DONE[] = "外字ファイルを生成しています... 終了しました\n";

// The console or log after the gaiji step's line.
std::string after_gaiji(const std::string& text)
{
    std::string line = e2e::text(GAIJI_DONE);
    size_t at = text.find(line);
    return at == std::string::npos ? "" : text.substr(at + line.size());
}

void write_program(const e2e::Book& book, const char* name, const char* body)
{
    book.write(name, std::string("#!/bin/sh\n") + body);
    chmod(book.path(name).c_str(), 0755);
}

TEST(IndexStep, IndexAndTitleDataFiles)
{
    e2e::Book book;
    book.write("dictbake.ini", "SORTCMD=" + e2e::sort_command() + "\nBOOKDIR=TEST\n");
    book.write("fkindex.txt",
               "ID=C0\n"
               "かき[1]\t[1A2:10][1A1:8]\n"
               "invalid\n"
               "かか[2]\t[1A1:800][1A0:10]\n");
    book.write("fktitle.txt", "[1A0:10]見出し<1F0A>\n[1A1:8]Ａ\n");
    book.write("fhindex.txt",
               "ID=F0\n"
               "80:書[1]\t[3:0][2:0]\n"
               "00:表<1F04>Ｘ｜<1F05>[3]\t[4:0][2:0]\n");
    book.write("fhtitle.txt", "[2:0]表記\n");
    book.write("faindex.dat", "left from an earlier run\n");
    book.write("fatitle.dat", "left from an earlier run\n");

    e2e::RunResult r = book.run();
    std::string lines =
        "かなインデックスデータを変換しています... 終了しました\n"
        "かなインデックスデータをソートしています... 終了しました\n"
        "かな見出しデータを生成しています... 終了しました\n"
        "表記インデックスデータを変換しています... 終了しました\n"
        "表記インデックスデータをソートしています... 終了しました\n"
        "表記見出し作業データを生成しています... 終了しました\n";
    EXPECT_EQ(after_gaiji(r.console).substr(0, e2e::text(lines).size()), e2e::text(lines));
    std::string logged = "かなインデックスデータを変換しています...\n"
                         "不正なインデックス行: invalid\n" +
                         lines.substr(lines.find(" 終了しました"));
    EXPECT_EQ(after_gaiji(r.log).substr(0, e2e::text(logged).size()), e2e::text(logged));

    EXPECT_EQ(book.read("fkindex.dat"), e2e::text("000001A2|0000|000001A0|0010|かか|\n"
                                                  "000001A2|0010|000001A1|0008|かき|\n"));
    EXPECT_EQ(book.read("fhindex.dat"), e2e::text("00000004|0000|00000002|0000|表X&#x7C;|\n"));
    EXPECT_FALSE(book.exists("fkindex.tmp"));
    EXPECT_FALSE(book.exists("fhindex.tmp"));
    EXPECT_FALSE(book.exists("faindex.dat"));
    EXPECT_FALSE(book.exists("fatitle.dat"));
    std::string title = book.read("fktitle.dat");
    EXPECT_EQ(title, std::string(64, '\0') + "見出し" + std::string(8224 - 70, '\0') + "Ａ" +
                         std::string(1, '\0'));
    EXPECT_EQ(book.read("fhtitle.dat"), std::string("表記") + std::string(1, '\0'));
}

// A dump of many chunks: the workers of the conversion start together and
// each normalises its first keys at once, narrow stretches included (the
// ThreadSanitizer suite runs this as any other test).
TEST(IndexStep, ManyChunksConvertedOnEveryWorker)
{
    e2e::Book book;
    book.write("dictbake.ini", "SORTCMD=" + e2e::sort_command() + "\nBOOKDIR=TEST\n");
    std::string dump = "ID=C0\n";
    std::string sorted;
    for (int i = 1; i <= 12000; i++) {
        std::string digits = std::to_string(i);
        std::string wide;  // the digits full width: ０ is 82 4F
        for (char d : digits)
            wide += std::string("\x82") + (char)(0x4F + (d - '0'));
        char block[16];
        snprintf(block, sizeof block, "%x", i);
        dump += "<1F04>Ｋ" + wide + "＆<1F05>かな[" + digits + "]\t[" + block + ":0][" + block + ":0]\n";
        char line[64];
        snprintf(line, sizeof line, "%08X|0000|%08X|0000|", i, i);
        sorted += line + ("K" + digits + "&amp;かな|\n");
    }
    ASSERT_GT(dump.size(), 4u * 64 * 1024) << "more chunks than workers";
    book.write("fkindex.txt", dump);
    e2e::RunResult r = book.run();
    EXPECT_NE(r.console.find(e2e::text("かなインデックスデータをソートしています... 終了しました\n")),
              std::string::npos)
        << r.console;
    EXPECT_EQ(book.read("fkindex.dat"), e2e::text(sorted));
}

struct FailedRun {
    const char* what;
    const char* sort_program;  // a script of the book, or NULL for a plain file
    // For a Windows binary, the test sort program under this name in place
    // of sort_program run as a batch file (see tests/wine/sort.cpp).
    const char* windows_sort;
    const char* index_dump;
    std::string lines;  // this step's console lines
    const char* kept;   // the work file left for a look
};

TEST(IndexStep, FailuresEndTheRun)
{
    const std::string sort_failed =
        "かなインデックスデータを変換しています... 終了しました\n"
        "かなインデックスデータをソートしています...かなインデックスデータのソートに失敗しました\n";
    const char* const two_records = "ID=C0\nか[1]\t[1:0][1:0]\nき[2]\t[2:0][2:0]\n";
    const FailedRun cases[] = {
        {"no header line", NULL, NULL, "ID=A0\nか[1]\t[1:0][1:0]\n",
         "かなインデックスデータを変換しています...かなインデックスデータの変換に失敗しました\n",
         "fkindex.tmp"},
        {"a failing sort program", "exit 1\n", NULL, two_records, sort_failed, "fkindex.tmp"},
        // Both exit with 0; the index data file does not hold the lines of
        // the work file.
        {"a sort that writes part of its input", "/usr/bin/sort \"$1\" | head -n 1\n",
         "partial_sort.exe", two_records, sort_failed, "fkindex.tmp"},
        {"a sort that writes nothing", "exit 0\n", NULL, two_records, sort_failed, "fkindex.tmp"},
    };
    for (const FailedRun& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Book book;
        // cmd.exe runs the same commands as a batch file.
        bool windows = e2e::windows_binary() && c.sort_program != NULL;
        bool batch = windows && c.windows_sort == NULL;
        std::string sort = !windows ? "my_sort" : batch ? "my_sort.bat" : c.windows_sort;
        book.write("dictbake.ini", "SORTCMD=" + sort + "\nBOOKDIR=TEST\n");
        if (windows && !batch)
            book.write(sort, e2e::read_file(e2e::sort_program()));
        else if (batch)
            book.write(sort, std::string("@") + c.sort_program);
        else if (c.sort_program != NULL)
            write_program(book, "my_sort", c.sort_program);
        else
            book.write("my_sort", "never run\n");
        book.write("fkindex.txt", c.index_dump);
        book.write("fktitle.txt", "[1:0]見出し\n");

        e2e::RunResult r = book.run();
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(e2e::mask_times(after_gaiji(r.console)),
                  e2e::text(c.lines + "変換処理に失敗しました\n経過時間: <elapsed>\n"));
        EXPECT_EQ(e2e::mask_times(after_gaiji(r.log)),
                  e2e::text(c.lines +
                            "変換処理に失敗しました\n終了時刻: <time>\n経過時間: <elapsed>\n\n"));
        EXPECT_TRUE(book.exists(c.kept));
        EXPECT_FALSE(book.exists("fktitle.dat"));
    }
}

}  // namespace
