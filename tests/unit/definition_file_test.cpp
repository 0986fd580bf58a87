// write_definition_file: the 55 lines, the search lines, its messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "definition/definition.h"
#include "dictbake.h"
#include "e2e/harness.h"
#include "unit/temp_dir.h"

namespace {

// What one run of the step leaves to check besides its files: the return value and the text sent
// to standard output.
struct Written {
    int result;
    std::string console;
};

// A run that got as far as the definition file: settings of a small book
// and the flags of the HTML step.
void set_book(const char* base_path)
{
    // g_run is global, so a fresh context first clears the flags and paths that an earlier test or
    // case has set.
    g_run = RunContext();
    // base_path goes straight in front of the file name, so it must end in a slash or be empty.
    snprintf(g_run.base_path, sizeof g_run.base_path, "%s", base_path);
    snprintf(g_run.out_path, sizeof g_run.out_path, "pk/");
    g_run.eb_type = 2;
    snprintf(g_run.book_title, sizeof g_run.book_title, "見本辞典");
    snprintf(g_run.book_type, sizeof g_run.book_type, "国語辞典");
    snprintf(g_run.book_dir, sizeof g_run.book_dir, "SAMPLE");
    snprintf(g_run.html_name, sizeof g_run.html_name, "SAMPLE.html");
    snprintf(g_run.definition_name, sizeof g_run.definition_name, "SAMPLE.pks");
    g_run.has_kana = true;
    g_run.has_hyoki = true;
}

Written write_definition()
{
    // The capture spans just the call, so the text compared holds the step's own messages.
    testing::internal::CaptureStdout();
    int result = write_definition_file();
    return {result, testing::internal::GetCapturedStdout()};
}

// The line of the file that begins with key and "=", without its line end.
std::string line_of(const std::string& file, const std::string& key)
{
    // The leading line feed ties the key to the start of a line. Without it "WordSearchKana" would
    // also match inside "EndWordSearchKana". It also means that the first line of a file, InPath,
    // cannot be looked up this way.
    size_t at = file.find("\n" + key + "=");
    // The text returned names the key, so a failed comparison says which line was absent.
    if (at == std::string::npos)
        return "(no " + key + " line)";
    at += 1;
    return file.substr(at, file.find('\n', at) - at);
}

TEST(DefinitionFile, WritesTheWholeFile)
{
    test::TempDir dir;
    // The directory has to exist before the step runs; the test with "missing/" shows that the
    // step does not make it.
    mkdir("out", 0777);
    set_book("out/");
    Written w = write_definition();
    EXPECT_EQ(w.result, 0);
    // The progress text and the word for done share one line, and the log must hold the same bytes
    // as the console.
    EXPECT_EQ(w.console, "PKSファイルを生成しています... 終了しました\n");
    EXPECT_EQ(e2e::read_file("dictbake.log"), w.console);
    // The order of the lines is part of the check. Paths, EBType, the search flags, Book and
    // Source follow from set_book; the other values are the same for this step whatever the book.
    // The two separators are the Shift_JIS bytes of 【 and 】, and $(BASE) is written literally.
    EXPECT_EQ(e2e::read_file("out/SAMPLE.pks"),
              "InPath=out/\n"
              "OutPath=pk/\n"
              "IndexFile=\n"
              "Copyright=\n"
              "GaijiFile=$(BASE)\\Gaiji.xml\n"
              "GaijiMapFile=$(BASE)\\GaijiMap.xml\n"
              "EBType=2\n"
              "WordSearchHyoki=1\n"
              "WordSearchKana=1\n"
              "EndWordSearchHyoki=1\n"
              "EndWordSearchKana=1\n"
              "KeywordSearch=0\n"
              "ComplexSearch=0\n"
              "topMenu=0\n"
              "singleLine=1\n"
              "kanaSep1=\x81\x79\n"
              "kanaSep2=\x81\x7A\n"
              "hyokiSep=0\n"
              "makeFig=0\n"
              "inlineImg=0\n"
              "paraHdr=0\n"
              "ruby=1\n"
              "paraBr=0\n"
              "subTitle=0\n"
              "dfnStyle=0\n"
              "srchUnit=1\n"
              "linkChar=0\n"
              "arrowCode=222A\n"
              "eijiPronon=1\n"
              "eijiPartOfSpeech=1\n"
              "eijiBreak=1\n"
              "eijiKana=0\n"
              "leftMargin=0\n"
              "indent=0\n"
              "tableWidth=480\n"
              "StopWord=\n"
              "delBlank=1\n"
              "delSym=1\n"
              "delChars=\n"
              "refAuto=0\n"
              "titleWord=0\n"
              "autoWord=0\n"
              "autoEWord=0\n"
              "HTagIndex=0\n"
              "DTTagIndex=1\n"
              "dispKeyInSelList=0\n"
              "titleOrder=0\n"
              "omitHeader=0\n"
              "addKana=1\n"
              "autoKana=0\n"
              "withHeader=0\n"
              "optMono=0\n"
              "Size=20000;30000;100;3000000;20000;20000;20000;1000;1000;1000;1000\n"
              "Book=見本辞典;SAMPLE;国語辞典;_;_;GAI16H00;GAI16F00;_;_;_;_;_;_;\n"
              "Source=$(BASE)\\SAMPLE.html;本文;_;HTML;\n");
}

TEST(DefinitionFile, SearchLinesFollowTheIndexesFound)
{
    // The first four fields are the flags put into g_run, the last two the digits expected in the
    // file.
    struct Case {
        const char* what;
        bool kana, hyoki, alpha, kana_added;
        int hyoki_search, kana_search;
    };
    // Notation search is on when a notation or an alpha index exists, so alpha alone gives 1 and
    // 0. Kana search is on when a kana index exists or kana keys were added, so notation with
    // added keys gives 1 and 1.
    const Case cases[] = {
        {"kana and notation", true, true, false, false, 1, 1},
        {"alpha only", false, false, true, false, 1, 0},
        {"kana only", true, false, false, false, 0, 1},
        {"notation with kana keys added", false, true, false, true, 1, 1},
        {"notation without kana keys added", false, true, false, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each case keeps a file from the case before out of the comparison.
        test::TempDir dir;
        set_book("");
        // set_book turns kana and notation on, so the case's flags have to be set after it.
        g_run.has_kana = c.kana;
        g_run.has_hyoki = c.hyoki;
        g_run.has_alpha = c.alpha;
        g_run.kana_added = c.kana_added;
        // Without a written file the lookups below would say nothing, so the test stops here.
        ASSERT_EQ(write_definition().result, 0);
        std::string file = e2e::read_file("SAMPLE.pks");
        std::string hyoki = std::to_string(c.hyoki_search);
        std::string kana = std::to_string(c.kana_search);
        EXPECT_EQ(line_of(file, "WordSearchHyoki"), "WordSearchHyoki=" + hyoki);
        EXPECT_EQ(line_of(file, "WordSearchKana"), "WordSearchKana=" + kana);
        EXPECT_EQ(line_of(file, "EndWordSearchHyoki"), "EndWordSearchHyoki=" + hyoki);
        EXPECT_EQ(line_of(file, "EndWordSearchKana"), "EndWordSearchKana=" + kana);
    }
}

TEST(DefinitionFile, EmptyPathsLeaveTheirValuesEmpty)
{
    test::TempDir dir;
    set_book("");
    // set_book has filled in "pk/", so the output path is emptied afterwards.
    g_run.out_path[0] = '\0';
    ASSERT_EQ(write_definition().result, 0);
    std::string file = e2e::read_file("SAMPLE.pks");
    // The two lines take 8 and 9 bytes, 17 together. They are compared as a block because line_of
    // cannot find the first line.
    EXPECT_EQ(file.substr(0, 17), "InPath=\nOutPath=\n");
    // The sources are still named under $(BASE) with one backslash.
    EXPECT_EQ(line_of(file, "GaijiFile"), "GaijiFile=$(BASE)\\Gaiji.xml");
    EXPECT_EQ(line_of(file, "Source"), "Source=$(BASE)\\SAMPLE.html;本文;_;HTML;");
}

TEST(DefinitionFile, FileThatCannotBeCreatedFailsTheStep)
{
    test::TempDir dir;
    // No such directory is made, so opening the file fails.
    set_book("missing/");
    Written w = write_definition();
    EXPECT_EQ(w.result, -1);
    // The progress text does not come first: the file is opened before it is printed.
    EXPECT_EQ(w.console, "PageKiln定義ファイル missing/SAMPLE.pks が新規作成できません\n");
    EXPECT_EQ(e2e::read_file("dictbake.log"), w.console);
}

TEST(DefinitionFile, WriteFailureIsReportedInPlaceOfDone)
{
    test::TempDir dir;
    // /dev/full can be opened but refuses written data. The step therefore gets past creation and
    // prints its progress text, and must notice the failure when the data goes out.
    ASSERT_EQ(symlink("/dev/full", "SAMPLE.pks"), 0);
    set_book("");
    Written w = write_definition();
    EXPECT_EQ(w.result, -1);
    // The error follows the progress text on the same line, where the word for done would stand.
    EXPECT_EQ(w.console,
              "PKSファイルを生成しています... "
              "PageKiln定義ファイル SAMPLE.pks の書き込みに失敗しました\n");
}

}  // namespace
