// The gaiji step in a real run: both files under BASEPATH, the console
// line, and a failing file ending the run.
#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

#include "e2e/harness.h"

namespace {

const char PROGRESS[] = "外字ファイルを生成しています... ";

// A book whose base directory "base" exists; the sort program is a file
// of the book, so that the run does not depend on the machine's.
void write_settings(const e2e::Book& book)
{
    book.make_dir("base");
    book.write("my_sort", "");
    book.write("dictbake.ini", "BASEPATH=base\nSORTCMD=my_sort\nBOOKDIR=TEST\n");
}

// The last line of the settings echo, which the gaiji step follows.
const char ECHO_END[] = "  生成されるPKSファイル = TEST.pks\n";

// The console of a run that ended after the gaiji step: its message,
// then the closing lines.
std::string failed_tail(const std::string& message)
{
    return e2e::text(message + "変換処理に失敗しました\n経過時間: <elapsed>\n");
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(GaijiStep, WritesBothFilesUnderTheBaseDirectory)
{
    e2e::Book book;
    write_settings(book);
    book.write("zgaiji.txt",
               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
               "<gaijiData xml:space=\"preserve\">\r\n"
               "<fontSet size=\"16X16\" start=\"B021\">\r\n"
               "<fontData ebcode=\"B021\">\r\n"
               " #..#\r\n"
               "</fontData>\r\n"
               "<fontData ebcode=\"B022\">\r\n"
               " ##..\r\n"
               "</fontData>\r\n"
               "</fontSet>\r\n"
               "</gaijiData>\r\n");
    book.write("hgaiji.txt",
               "<fontSet size=\"8X16\" start=\"A121\">\n"
               "<fontData ebcode=\"A121\">\n"
               "#.#.\n"
               "</fontData>\n"
               "</fontSet>\n");
    e2e::RunResult r = book.run();
    ASSERT_FALSE(r.timed_out);
    std::string step = e2e::text(ECHO_END + std::string(PROGRESS) + "終了しました\n");
    EXPECT_NE(r.console.find(step), std::string::npos) << r.console;
    EXPECT_NE(r.log.find(step), std::string::npos) << r.log;
    EXPECT_EQ(book.read("base/GaijiMap.xml"),
              e2e::text("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                        "<gaijiSet>\n"
                        "<gaijiMap unicode=\"#xE000\" ebcode=\"A121\"/>\n"
                        "<gaijiMap unicode=\"#xE001\" ebcode=\"A122\"/>\n"
                        "<gaijiMap unicode=\"#xE002\" ebcode=\"A221\"/>\n"
                        "</gaijiSet>\n"));
    EXPECT_EQ(book.read("base/Gaiji.xml"),
              e2e::text("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                        "<gaijiData xml:space=\"preserve\">\n"
                        "<fontSet size=\"16X16\" start=\"A121\">\n"
                        "<fontData ebcode=\"A121\" unicode=\"#xE000\">\n"
                        " #..#\n"
                        "</fontData>\n"
                        "<fontData ebcode=\"A122\" unicode=\"#xE001\">\n"
                        " ##..\n"
                        "</fontData>\n"
                        "</fontSet>\n"
                        "<fontSet size=\"8X16\" start=\"A221\">\n"
                        "<fontData ebcode=\"A221\" unicode=\"#xE002\">\n"
                        "#.#.\n"
                        "</fontData>\n"
                        "</fontSet>\n"
                        "</gaijiData>\n"));
    EXPECT_FALSE(book.exists("GaijiMap.xml")) << "the files belong under BASEPATH";
}

TEST(GaijiStep, AFileThatCannotBeCreatedEndsTheRun)
{
    const struct {
        const char* blocked;
        const char* message;  // %s stands for base and its separator
    } cases[] = {
        {"GaijiMap.xml", "外字マップファイル %sGaijiMap.xml が新規作成できません\n"},
        {"Gaiji.xml", "外字フォントファイル %sGaiji.xml が新規作成できません\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocked);
        e2e::Book book;
        write_settings(book);
        book.make_dir(std::string("base/") + c.blocked);
        e2e::RunResult r = book.run();
        EXPECT_EQ(r.exit_status, 1);
        std::string message = c.message;
        message.replace(message.find("%s"), 2, "base" + e2e::sep());
        std::string console = e2e::mask_times(r.console);
        EXPECT_TRUE(ends_with(console, failed_tail(ECHO_END + message))) << console;
    }
}

TEST(GaijiStep, AFailedWriteEndsTheRun)
{
    e2e::Book book;
    write_settings(book);
    ASSERT_EQ(symlink("/dev/full", book.path("base/Gaiji.xml").c_str()), 0);
    e2e::RunResult r = book.run();
    EXPECT_EQ(r.exit_status, 1);
    std::string console = e2e::mask_times(r.console);
    // wine opens the link to /dev/full too, and writes to it fail alike.
    std::string message = "外字フォントファイル base" + e2e::sep() + "Gaiji.xml の書き込みに失敗しました\n";
    EXPECT_TRUE(ends_with(console, failed_tail(ECHO_END + std::string(PROGRESS) + message)))
        << console;
}

}  // namespace
