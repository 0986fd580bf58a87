// Whole runs over damaged books: cut files, binary noise, missing or odd
// line ends, NUL bytes and cut characters inside lines, tags cut by the
// end of a file. Every run must end by itself with status 0 or 1 and the
// closing lines that belong to that status, never by a signal, a time
// limit or a sanitizer report (the harness fails the test on one).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"

namespace {

typedef std::map<std::string, std::string> Files;

// A small sound book: two entries with kana and written-form keys, their
// headings, and one full-width and one half-width gaiji. The dumps have
// CR LF line ends, as the dump programs write them.
Files sound_book()
{
    Files f;
    f["dictbake.ini"] =
        "BASEPATH=out\nSORTCMD=/usr/bin/sort\nBOOKTITLE=辞書\nBOOKTYPE=国語辞典\nBOOKDIR=TEST\n";
    f["honmon.txt"] =
        "[1A2:0]<1F09><0001><1F41><0100>あい<1F61>愛のこと。<A121><1F0A>\r\n"
        "[1A2:40]<1F09><0002>続きの行<1F42>→あい<1F62>[1A2:0]<1F0A>\r\n"
        "[1A2:80]<1F41><0100>うえ<1F61><1F04>ＡＢ<1F05>上のこと。\r\n";
    f["fkindex.txt"] =
        "block#00001\r\n"
        "ID=C0 len=0\r\n"
        "あい[1]\t[1A2:0][1A1:10]\r\n"
        "うえ[2]\t[1A2:80][1A1:20]\r\n";
    f["fktitle.txt"] =
        "[ID=00]\r\n"
        "[1A1:10]あい<1F0A>\r\n"
        "[1A1:20]うえ\r\n";
    f["fhindex.txt"] =
        "ID=C0\r\n"
        "愛[1]\t[1A2:0][1A1:10]\r\n"
        "上[2]\t[1A2:80][1A1:20]\r\n";
    f["fhtitle.txt"] =
        "[1A1:10]愛\r\n"
        "[1A1:20]上\r\n";
    f["zgaiji.txt"] =
        "<fontSet size=\"16X16\" start=\"A121\">\r\n"
        "<fontData ebcode=\"A121\">\r\n"
        " ##..##..\r\n"
        "</fontData>\r\n"
        "</fontSet>\r\n";
    f["hgaiji.txt"] =
        "<fontSet size=\"8X16\" start=\"A121\">\r\n"
        "<fontData ebcode=\"A121\">\r\n"
        "#.#.\r\n"
        "</fontData>\r\n"
        "</fontSet>\r\n";
    return f;
}

const char* const DUMPS[] = {"honmon.txt",  "fkindex.txt", "fktitle.txt", "fhindex.txt",
                             "fhtitle.txt", "zgaiji.txt",  "hgaiji.txt"};

// Bytes of every value, the same for every run.
std::string noise(size_t size, uint32_t seed)
{
    std::string bytes;
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        bytes += (char)(seed >> 23);
    }
    return bytes;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void cut_every_dump_in_half(Files& f)
{
    for (const char* name : DUMPS)
        f[name].resize(f[name].size() / 2);
}

void cut_every_dump_inside_its_last_line(Files& f)
{
    for (const char* name : DUMPS)
        f[name].resize(f[name].size() - 5);
}

void noise_in_every_dump(Files& f)
{
    uint32_t seed = 1;
    for (const char* name : DUMPS) {
        std::string& text = f[name];
        size_t middle = text.find('\n', text.size() / 2) + 1;
        text.insert(middle, noise(700, seed++) + "\r\n");
    }
}

void dumps_of_noise_alone(Files& f)
{
    uint32_t seed = 100;
    for (const char* name : DUMPS)
        f[name] = noise(3000, seed++);
}

void no_line_ends(Files& f)
{
    for (const char* name : DUMPS)
        f[name] = replace_all(f[name], "\r\n", "");
}

void cr_only_line_ends(Files& f)
{
    for (const char* name : DUMPS)
        f[name] = replace_all(f[name], "\r\n", "\r");
    f["dictbake.ini"] = replace_all(f["dictbake.ini"], "\n", "\r");
}

void last_line_without_line_end(Files& f)
{
    for (const char* name : DUMPS)
        f[name].resize(f[name].size() - 2);
}

void nul_bytes_inside_lines(Files& f)
{
    for (const char* name : DUMPS)
        f[name] = replace_all(f[name], "\r\n", std::string("\0x\r\n", 4));
    f["honmon.txt"] = replace_all(f["honmon.txt"], "愛の", std::string("愛\0の", 5));
    f["fkindex.txt"] = replace_all(f["fkindex.txt"], "[1]", std::string("[\0]", 3));
}

void lone_lead_byte_at_line_ends(Files& f)
{
    for (const char* name : DUMPS)
        f[name] = replace_all(f[name], "\r\n", "\x82\r\n");
}

void unterminated_tag_at_the_end_of_the_body(Files& f)
{
    f["honmon.txt"] += "[1A2:C0]続き<1F4";
}

void link_without_target_at_the_end_of_the_body(Files& f)
{
    f["honmon.txt"] += "[1A2:C0]<1F42>→あい<1F6";
}

void heading_without_its_end_at_the_end_of_the_body(Files& f)
{
    f["honmon.txt"] += "[1A2:C0]<1F09><00";
}

void cr_only_line_ends_in_the_body(Files& f)
{
    f["honmon.txt"] = replace_all(f["honmon.txt"], "\r\n", "\r");
}

void an_over_long_body_line(Files& f)
{
    std::string& body = f["honmon.txt"];
    body.insert(body.find("[1A2:40]"), "[1A2:20]" + std::string(100000, 'x') + "\r\n");
}

void noise_in_the_settings(Files& f)
{
    f["dictbake.ini"] += noise(600, 7);
}

void empty_files(Files& f)
{
    for (const char* name : DUMPS)
        f[name] = "";
}

const char TERM_AI[] = "<dt id=\"000001A20000\">";
const char TERM_UE[] = "<dt id=\"000001A20080\">";

// How a damaged book must end: its exit status and, for a run that
// succeeds, the terms that the damage leaves standing.
struct Damage {
    const char* what;
    void (*apply)(Files&);
    int status;
    std::vector<const char*> terms;
};

const Damage DAMAGES[] = {
    // The body keeps only its first line.
    {"every dump cut in half", cut_every_dump_in_half, 0, {TERM_AI}},
    {"every dump cut inside its last line", cut_every_dump_inside_its_last_line, 0, {TERM_AI}},
    {"binary noise in every dump", noise_in_every_dump, 0, {TERM_AI, TERM_UE}},
    // No index dump has a header line: the index conversion fails.
    {"dumps of noise alone", dumps_of_noise_alone, 1, {}},
    // Lines end only at LF: the kana index dump becomes one line that
    // begins "block#", so it has no header line and its conversion fails.
    {"no line ends at all", no_line_ends, 1, {}},
    {"CR-only line ends", cr_only_line_ends, 1, {}},
    {"last lines without a line end", last_line_without_line_end, 0, {TERM_AI, TERM_UE}},
    {"NUL bytes inside lines", nul_bytes_inside_lines, 0, {TERM_AI, TERM_UE}},
    {"a lone lead byte at every line end", lone_lead_byte_at_line_ends, 0, {TERM_AI, TERM_UE}},
    {"an unterminated tag at the end of the body", unterminated_tag_at_the_end_of_the_body, 0,
     {TERM_AI, TERM_UE}},
    {"a link without its target at the end of the body",
     link_without_target_at_the_end_of_the_body, 0, {TERM_AI, TERM_UE}},
    {"an indent tag cut short at the end of the body",
     heading_without_its_end_at_the_end_of_the_body, 0, {TERM_AI, TERM_UE}},
    // The body is one line: its first entry stands, the second is unused.
    {"CR-only line ends in the body", cr_only_line_ends_in_the_body, 0, {TERM_AI}},
    {"an over-long body line", an_over_long_body_line, 0, {TERM_AI, TERM_UE}},
    {"noise in the settings file", noise_in_the_settings, 1, {}},
    {"empty dumps", empty_files, 1, {}},
};

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The runs sort with a POSIX sort program.
e2e::RunResult run_book(e2e::Book& book, const Files& files)
{
    book.make_dir("out");
    for (const auto& file : files)
        book.write(file.first, file.second);
    return book.run();
}

const char HTML_FILE[] = "out/TEST.html";
const char DEFINITION_FILE[] = "out/TEST.pks";
const char HTML_END[] = "</dl>\n</body>\n</html>\n";

TEST(DamagedBook, SoundBookConvertsWhole)
{
    if (e2e::windows_binary())
        GTEST_SKIP() << "sorts with a POSIX sort program";
    e2e::Book book;
    e2e::RunResult r = run_book(book, sound_book());
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 0) << r.console;
    std::string html = book.read(HTML_FILE);
    EXPECT_NE(html.find(e2e::text(std::string(TERM_AI) + "あい</dt>\n")), std::string::npos);
    EXPECT_NE(html.find(e2e::text(std::string(TERM_UE) + "うえ</dt>\n")), std::string::npos);
    EXPECT_NE(html.find("<a href=\"#000001A20000\">あい</a>"), std::string::npos) << html;
    EXPECT_TRUE(ends_with(html, e2e::text(HTML_END)));
    EXPECT_NE(book.read(DEFINITION_FILE).find("Book=辞書;TEST;国語辞典;"), std::string::npos);
}

TEST(DamagedBook, EveryRunEndsWithItsOwnStatusAndClosingLines)
{
    if (e2e::windows_binary())
        GTEST_SKIP() << "sorts with a POSIX sort program";
    for (const Damage& damage : DAMAGES) {
        SCOPED_TRACE(damage.what);
        e2e::Book book;
        Files files = sound_book();
        damage.apply(files);
        e2e::RunResult r = run_book(book, files);
        ASSERT_FALSE(r.timed_out);
        ASSERT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, damage.status) << r.console;
        EXPECT_EQ(r.errors, "");
        std::string console = e2e::mask_times(r.console);
        if (r.exit_status == 0) {
            EXPECT_NE(console.find(e2e::text("変換処理が終了しました\n経過時間: <elapsed>\n")),
                      std::string::npos)
                << console;
            std::string html = book.read(HTML_FILE);
            for (const char* term : damage.terms)
                EXPECT_NE(html.find(term), std::string::npos) << term;
            EXPECT_TRUE(ends_with(html, e2e::text(HTML_END)));
            EXPECT_TRUE(book.exists(DEFINITION_FILE));
        } else {
            EXPECT_TRUE(ends_with(console, e2e::text("変換処理に失敗しました\n経過時間: <elapsed>\n")))
                << console;
            EXPECT_FALSE(book.exists(DEFINITION_FILE)) << "a failed run leaves no project file";
        }
        // The log holds the same run, closed by its empty line.
        EXPECT_TRUE(ends_with(r.log, e2e::text("\n\n"))) << r.log;
    }
}

// An input that opens but cannot be read (a directory of its name, whose
// reads fail on POSIX, or the memory of the process, whose reads fail with
// EIO) is never read as an empty or shorter file: its step fails, naming it.
TEST(DamagedBook, UnreadableInputsFailTheirStep)
{
    if (e2e::windows_binary())
        GTEST_SKIP() << "a directory does not open on Windows";
    struct Case {
        const char* file;
        std::string message;  // with the open progress line it completes
    } cases[] = {
        {"dictbake.ini", "設定ファイル dictbake.ini の読み込みに失敗しました\n"},
        {"zgaiji.txt", "外字ファイルを生成しています... 全角外字ファイル zgaiji.txt の読み込みに失敗しました\n"},
        {"hgaiji.txt", "外字ファイルを生成しています... 半角外字ファイル hgaiji.txt の読み込みに失敗しました\n"},
        {"fkindex.txt",
         "かなインデックスデータを変換しています...かなインデックスファイル fkindex.txt "
         "の読み込みに失敗しました\n"},
        {"fhtitle.txt",
         "表記見出し作業データを生成しています...表記見出しファイル fhtitle.txt "
         "の読み込みに失敗しました\n"},
        {"honmon.txt", "HTMLファイルを生成しています...\n本文ファイル honmon.txt の読み込みに失敗しました\n"},
    };
    for (const Case& c : cases) {
        for (bool directory : {true, false}) {
            SCOPED_TRACE(std::string(c.file) + (directory ? " as a directory" : " as memory"));
            e2e::Book book;
            Files files = sound_book();
            files.erase(c.file);
            if (directory)
                book.make_dir(c.file);
            else
                ASSERT_EQ(symlink("/proc/self/mem", book.path(c.file).c_str()), 0);
            e2e::RunResult r = run_book(book, files);
            EXPECT_EQ(r.exit_status, 1);
            std::string console = e2e::mask_times(r.console);
            EXPECT_TRUE(ends_with(console, c.message + "変換処理に失敗しました\n経過時間: <elapsed>\n"))
                << console;
            EXPECT_FALSE(book.exists(DEFINITION_FILE));
        }
    }
}

// The HTML step reads the index data file that the sort left: one whose
// reads fail (a sort that left a link to the memory of the reader, with
// the size of its empty work file) fails the step.
TEST(DamagedBook, UnreadableIndexDataFileFailsTheHtmlStep)
{
    if (e2e::windows_binary())
        GTEST_SKIP() << "sorts with a POSIX sort script";
    e2e::Book book;
    Files files = sound_book();
    files["dictbake.ini"] = "BASEPATH=out\nSORTCMD=link_sort\nBOOKDIR=TEST\n";
    files["fkindex.txt"] = "ID=C0\n";
    files["link_sort"] = "#!/bin/sh\nln -sf /proc/self/mem fkindex.dat\n";
    files.erase("fhindex.txt");
    book.make_dir("out");
    for (const auto& file : files)
        book.write(file.first, file.second);
    chmod(book.path("link_sort").c_str(), 0755);
    e2e::RunResult r = book.run();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.console.find("HTMLファイルを生成しています...\n"
                             "かなインデックスデータファイル fkindex.dat の読み込みに失敗しました\n"
                             "変換処理に失敗しました\n"),
              std::string::npos)
        << r.console;
}

TEST(DamagedBook, NoiseLinesAreLoggedAndTheRestConverted)
{
    if (e2e::windows_binary())
        GTEST_SKIP() << "sorts with a POSIX sort program";
    e2e::Book book;
    Files files = sound_book();
    noise_in_every_dump(files);
    e2e::RunResult r = run_book(book, files);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(r.log.find("不正なインデックス行: "), std::string::npos);
    EXPECT_NE(r.log.find("不正な見出し行: "), std::string::npos);
    EXPECT_EQ(r.console.find("不正な"), std::string::npos) << "complaints go to the log only";
    std::string html = book.read(HTML_FILE);
    EXPECT_NE(html.find("愛のこと。"), std::string::npos);
    EXPECT_NE(html.find("AB上のこと。"), std::string::npos);
}

}  // namespace
