// Rules of the Windows program: drive letters and backslashes in BASEPATH,
// the program's directory in a drive's root, the built-in sort programs.
// They run against dictbake.exe under wine (tests/wine/run-suite), which
// maps drive letters to directories through the prefix's dosdevices;
// natively they are skipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "e2e/harness.h"

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string wine_prefix()
{
    const char* prefix = getenv("WINEPREFIX");
    return prefix != NULL ? prefix : "";
}

#define NEEDS_WINE_PREFIX()                                                     \
    do {                                                                        \
        if (!e2e::windows_binary())                                             \
            GTEST_SKIP() << "rules of the Windows program";                     \
        if (wine_prefix().empty())                                              \
            GTEST_SKIP() << "needs the wine prefix of tests/wine/run-suite";    \
    } while (0)

// Drive letter:, mapped to a directory while the object lives. Each test
// uses a letter of its own: shards of the suite run at the same time.
class WineDrive {
public:
    WineDrive(char letter, const std::string& target)
        : link_(wine_prefix() + "/dosdevices/" + letter + ":")
    {
        unlink(link_.c_str());
        if (symlink(target.c_str(), link_.c_str()) != 0)
            ADD_FAILURE() << "cannot map " << link_;
    }
    ~WineDrive() { unlink(link_.c_str()); }

private:
    std::string link_;
};

void copy_file(const std::string& from, const std::string& to)
{
    std::string bytes = e2e::read_file(from);
    FILE* out = fopen(to.c_str(), "wb");
    ASSERT_TRUE(out != NULL) << to;
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
}

TEST(Windows, ProgramInADriveRootWorksInThatRoot)
{
    NEEDS_WINE_PREFIX();
    e2e::Book book;
    WineDrive drive('m', book.dir());
    e2e::RunResult r = book.run();
    // "M:" alone would be the drive's current directory.
    std::string moved = "作業ディレクトリ M:\\ に移動しました\n";
    EXPECT_EQ(r.console.substr(0, e2e::text(moved).size()), e2e::text(moved));
    EXPECT_TRUE(contains(r.log, e2e::text(moved))) << "the log lies in the root";
}

TEST(Windows, BasePathWithDriveLetters)
{
    NEEDS_WINE_PREFIX();
    struct Case {
        const char* value;
        const char* shown;    // in the settings echo
        const char* created;  // the reported new directory, "" for none
    } cases[] = {
        {"N:\\dict", "N:\\dict\\", "N:\\dict"},
        {"N:\\dict\\", "N:\\dict\\", "N:\\dict"},
        {"N:/dict", "N:/dict\\", "N:/dict"},
        // A drive root is left alone: no status query, no creation.
        {"N:", "N:\\", ""},
        {"N:\\", "N:\\", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        e2e::Book book;
        WineDrive drive('n', book.dir());
        book.write("dictbake.ini", std::string("BASEPATH=") + c.value + "\nBOOKDIR=TEST\n");
        e2e::RunResult r = book.run();
        EXPECT_TRUE(contains(r.console, e2e::text(std::string("  BASEPATH = ") + c.shown + "\n")))
            << r.console;
        std::string created = std::string("基準ディレクトリ ") + c.created + " を新規作成しました\n";
        if (c.created[0] != '\0') {
            EXPECT_TRUE(contains(r.console, e2e::text(created))) << r.console;
            EXPECT_TRUE(book.exists("dict/"));
        } else {
            EXPECT_FALSE(contains(r.console, "基準ディレクトリ")) << r.console;
        }
        // The outputs are joined to the base path as it was loaded.
        EXPECT_TRUE(book.exists(c.created[0] != '\0' ? "dict/GaijiMap.xml" : "GaijiMap.xml"));
    }
}

TEST(Windows, BuiltInSortProgramsAreTriedInOrder)
{
    NEEDS_WINE_PREFIX();
    // A prefix of its own, linked file by file to the suite's, so that the
    // sort programs can come and go without touching the other tests.
    const std::string suite_prefix = wine_prefix();
    const std::string prefix = suite_prefix + "-sort-" + std::to_string(getpid());
    const std::string windows = prefix + "/drive_c/windows";
    std::string clone = "rm -rf '" + prefix + "' && cp -al '" + suite_prefix + "' '" + prefix +
                        "' && cp --remove-destination '" + suite_prefix + "'/*.reg '" + prefix +
                        "' && mkdir -p '" + prefix + "/drive_c/WinNT/System32' '" + windows +
                        "/command'";
    ASSERT_EQ(system(clone.c_str()), 0);
    const std::string places[] = {windows + "/system32/sort.exe",
                                  prefix + "/drive_c/WinNT/System32/sort.exe",
                                  windows + "/command/sort.exe"};
    setenv("WINEPREFIX", prefix.c_str(), 1);

    e2e::Book book;
    book.write("dictbake.ini", "BOOKDIR=TEST\n");
    const std::string missing = "ソートコマンドが見つかりません\n";
    for (int present = -1; present < 3; present++) {
        SCOPED_TRACE(present < 0 ? "none" : places[present]);
        for (const std::string& place : places)
            unlink(place.c_str());
        if (present >= 0)
            copy_file(e2e::sort_program(), places[present]);
        e2e::RunResult r = book.run();
        if (present < 0) {
            EXPECT_EQ(r.exit_status, 1);
            EXPECT_TRUE(contains(r.console, e2e::text(missing))) << r.console;
        } else {
            EXPECT_FALSE(contains(r.console, missing)) << r.console;
        }
    }
    if (system(("wineserver -k; rm -rf '" + prefix + "'").c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << prefix;
    setenv("WINEPREFIX", suite_prefix.c_str(), 1);
}

}  // namespace
