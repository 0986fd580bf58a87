// The sort program runs through the command shell exactly as SORTCMD names
// it: a path with spaces and shell characters, relative or absolute, and a
// bare name that means the file of the working directory.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "e2e/harness.h"

namespace {

const char INDEX_DUMP[] = "ID=C0\nいい[1]\t[2:0][2:0]\nああ[2]\t[1:0][1:0]\n";
const char SORTED[] = "00000001|0000|00000001|0000|ああ|\n00000002|0000|00000002|0000|いい|\n";
const char SORTING[] = "かなインデックスデータをソートしています... 終了しました\n";

void place_sort(const e2e::Book& book, const std::string& name)
{
    book.write(name, e2e::read_file(e2e::sort_program()));
    chmod(book.path(name).c_str(), 0755);
}

TEST(SortCommand, PathsRunExactlyThatProgram)
{
    const bool windows = e2e::windows_binary();
    const std::string s = e2e::sep();
    const std::string exe = windows ? ".exe" : "";
    // The directory holds characters that a shell or cmd.exe would act on.
    const std::string dir = windows ? "my tools (x86) & more" : "my tools (x86) & it's $HOME";
    struct Case {
        const char* what;
        std::string setting;  // relative to the book directory, or absolute
        std::string file;     // where the program lies in the book directory
    } cases[] = {
        {"relative, in a directory with spaces", dir + s + "sort" + exe, dir + "/sort" + exe},
        {"absolute", "", dir + "/sort" + exe},
        {"a bare name with a space", "my sort" + exe, "my sort" + exe},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Book book;
        if (c.setting.empty())
            c.setting = book.shown_dir() + s + dir + s + "sort" + exe;
        book.make_dir(dir);
        place_sort(book, c.file);
        book.write("dictbake.ini", "SORTCMD=" + c.setting + "\nBOOKDIR=TEST\n");
        book.write("fkindex.txt", INDEX_DUMP);
        book.write("fktitle.txt", "[1:0]見出し\n");
        e2e::RunResult r = book.run();
        EXPECT_NE(r.console.find(e2e::text(SORTING)), std::string::npos) << r.console;
        EXPECT_EQ(book.read("fkindex.dat"), e2e::text(SORTED));
    }
}

TEST(SortCommand, BareNameIsTheFileOfTheWorkingDirectory)
{
    if (e2e::windows_binary())
        GTEST_SKIP() << "cmd.exe looks in the working directory first by itself";
    // Along PATH, "sort" would be the system's sort program.
    e2e::Book book;
    book.write("sort", "#!/bin/sh\necho mine\n");
    chmod(book.path("sort").c_str(), 0755);
    book.write("dictbake.ini", "SORTCMD=sort\nBOOKDIR=TEST\n");
    book.write("fkindex.txt", INDEX_DUMP);
    book.run();
    EXPECT_EQ(book.read("fkindex.dat"), "mine\n");
}

}  // namespace
