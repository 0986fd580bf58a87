// The sample book of examples/sample, converted by the real binary and
// compared with the golden outputs of tests/e2e/golden/sample, and the
// definition file's cases that need a whole run.
//
// Golden text files hold "\n" line ends and two placeholders: "<dir>" for
// the book directory as the program shows it and "<sep>" for the separator
// it appends to BASEPATH and OUTPATH. The title data files are binary.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace {

const std::string SAMPLE_DIR = std::string(DICTBAKE_SOURCE_DIR) + "/examples/sample/";
const std::string GOLDEN_DIR = std::string(DICTBAKE_SOURCE_DIR) + "/tests/e2e/golden/sample/";

const char* const SAMPLE_FILES[] = {
    "dictbake.ini", "honmon.txt",  "fkindex.txt", "fktitle.txt", "fhindex.txt",
    "fhtitle.txt",  "faindex.txt", "fatitle.txt", "zgaiji.txt",  "hgaiji.txt",
};

void copy_sample(const e2e::Book& book)
{
    for (const char* name : SAMPLE_FILES) {
        std::string bytes = e2e::read_file(SAMPLE_DIR + name);
        ASSERT_FALSE(bytes.empty()) << "sample file " << name;
        book.write(name, bytes);
    }
}

void replace_all(std::string* text, const std::string& from, const std::string& to)
{
    for (size_t at = text->find(from); at != std::string::npos;
         at = text->find(from, at + to.size()))
        text->replace(at, from.size(), to);
}

// A golden file with its placeholders filled for this book, line ends as
// LF.
std::string golden_lf(const e2e::Book& book, const std::string& name)
{
    std::string text = e2e::read_file(GOLDEN_DIR + name);
    EXPECT_FALSE(text.empty()) << "golden file " << name;
    replace_all(&text, "<dir>", book.shown_dir());
    replace_all(&text, "<sep>", e2e::sep());
    return text;
}

// A golden text file as this book's run must write it.
std::string golden_text(const e2e::Book& book, const std::string& name)
{
    return e2e::text(golden_lf(book, name));
}

TEST(SampleBook, ConvertsToTheGoldenOutputs)
{
    e2e::Book book;
    copy_sample(book);
    e2e::RunResult r = book.run();
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(e2e::mask_times(r.console), golden_text(book, "console.txt"));
    EXPECT_EQ(e2e::mask_times(r.log), golden_text(book, "log.txt"));

    const char* const text_outputs[] = {
        "out/SAMPLE.html", "out/Gaiji.xml", "out/GaijiMap.xml", "out/SAMPLE.pks",
        "fkindex.dat",     "fhindex.dat",   "faindex.dat",
    };
    for (const char* name : text_outputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(book.read(name), golden_text(book, name));
    }
    const char* const binary_outputs[] = {"fktitle.dat", "fhtitle.dat", "fatitle.dat"};
    for (const char* name : binary_outputs) {
        SCOPED_TRACE(name);
        EXPECT_EQ(book.read(name), e2e::read_file(GOLDEN_DIR + name));
    }
    for (const char* name : {"fkindex.tmp", "fhindex.tmp", "faindex.tmp"})
        EXPECT_FALSE(book.exists(name)) << name << " is deleted after sorting";
}

// The values of the four search lines of a definition file, in order:
// notation, kana, notation at the end, kana at the end.
std::string search_values(const std::string& pks)
{
    std::string values;
    for (const char* key :
         {"WordSearchHyoki=", "WordSearchKana=", "EndWordSearchHyoki=", "EndWordSearchKana="}) {
        std::string line_start = e2e::text("\n") + key;
        size_t at = pks.find(line_start);
        if (at == std::string::npos)
            return "(no " + std::string(key) + " line)";
        at += line_start.size();
        values += pks.substr(at, pks.find_first_of("\r\n", at) - at);
    }
    return values;
}

TEST(SampleBook, SearchLinesFollowTheIndexesOfTheRun)
{
    struct Case {
        const char* what;
        const char* removed;  // the kinds whose dumps are taken away
        bool auto_kana;
        const char* values;
    };
    const Case cases[] = {
        {"kana and notation", "fa", true, "1111"},
        {"alpha only", "fkfh", true, "1010"},
        {"kana only", "fhfa", true, "0101"},
        // The notation index holds the all-kana key スコール.
        {"notation only, kana keys added", "fkfa", true, "1111"},
        {"notation only, AUTOKANA off", "fkfa", false, "1010"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::Book book;
        copy_sample(book);
        std::string removed = c.removed;
        for (size_t i = 0; i < removed.size(); i += 2) {
            book.remove(removed.substr(i, 2) + "index.txt");
            book.remove(removed.substr(i, 2) + "title.txt");
        }
        if (!c.auto_kana) {
            std::string ini = book.read("dictbake.ini");
            replace_all(&ini, "AUTOKANA=1", "AUTOKANA=0");
            book.write("dictbake.ini", ini);
        }
        e2e::RunResult r = book.run();
        ASSERT_EQ(r.exit_status, 0);
        EXPECT_EQ(search_values(book.read("out/SAMPLE.pks")), c.values);
    }
}

TEST(SampleBook, WithoutBaseAndOutputPathsEverythingStaysInTheProgramDirectory)
{
    e2e::Book book;
    copy_sample(book);
    std::string ini = book.read("dictbake.ini");
    replace_all(&ini, "BASEPATH=out\n", "");
    replace_all(&ini, "OUTPATH=pk\n", "");
    book.write("dictbake.ini", ini);
    e2e::RunResult r = book.run();
    ASSERT_EQ(r.exit_status, 0);

    std::string console = e2e::mask_times(r.console);
    EXPECT_NE(console.find(e2e::text("  BASEPATH = \n  OUTPATH = \n")), std::string::npos);
    EXPECT_EQ(console.find("新規作成しました"), std::string::npos) << "no directory is made";
    EXPECT_NE(console.find(e2e::text("※ SAMPLE.pks を入力としてPageKilnを実行してください\n")),
              std::string::npos);

    std::string pks = book.read("SAMPLE.pks");
    EXPECT_EQ(pks.substr(0, e2e::text("InPath=\nOutPath=\n").size()),
              e2e::text("InPath=\nOutPath=\n"));
    // The rest of the file and the other outputs are those of the sample.
    std::string golden_pks = golden_text(book, "out/SAMPLE.pks");
    size_t after_paths = golden_pks.find("IndexFile=");
    EXPECT_EQ(pks.substr(pks.find("IndexFile=")), golden_pks.substr(after_paths));
    EXPECT_EQ(book.read("SAMPLE.html"), golden_text(book, "out/SAMPLE.html"));
    EXPECT_EQ(book.read("Gaiji.xml"), golden_text(book, "out/Gaiji.xml"));
    EXPECT_EQ(book.read("GaijiMap.xml"), golden_text(book, "out/GaijiMap.xml"));
}

TEST(SampleBook, DefinitionFileThatCannotBeCreatedFailsTheRun)
{
    e2e::Book book;
    copy_sample(book);
    book.make_dir("out");
    book.make_dir("out/SAMPLE.pks");
    e2e::RunResult r = book.run();
    EXPECT_EQ(r.exit_status, 1);
    std::string tail = e2e::text("HTMLファイルの生成が終了しました\n"
                                 "PageKiln定義ファイル out" +
                                 e2e::sep() +
                                 "SAMPLE.pks が新規作成できません\n"
                                 "変換処理に失敗しました\n"
                                 "経過時間: <elapsed>\n");
    std::string console = e2e::mask_times(r.console);
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail) << "no hint for PageKiln";
    EXPECT_EQ(book.read("out/SAMPLE.html"), golden_text(book, "out/SAMPLE.html"))
        << "the HTML file written before stays";
}

}  // namespace
