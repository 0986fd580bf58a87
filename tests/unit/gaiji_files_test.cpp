// make_gaiji_files: both output files byte for byte, the numbering, and
// the failures of either file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "dictbake.h"
#include "e2e/harness.h"
#include "gaiji/gaiji.h"
#include "unit/temp_dir.h"

namespace {

// These frames are written even when there is no gaiji at all, so the expected files are built as
// head, sets and tail.
const char MAP_HEAD[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiSet>\n";
const char MAP_TAIL[] = "</gaijiSet>\n";
const char FONT_HEAD[] =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiData xml:space=\"preserve\">\n";
const char FONT_TAIL[] = "</gaijiData>\n";
// Progress text and completion form one line; a failed write puts its message in place of the
// second half.
const char DONE[] = "外字ファイルを生成しています... 終了しました\n";

using test::write_file;

// Return value and console text of one run; the files and g_run.gaiji are checked separately.
struct StepResult {
    int status;
    std::string console;
};

StepResult run_step(const char* base_path = "")
{
    // The path is set here, after the caller has assigned a fresh RunContext, which would clear
    // it.
    snprintf(g_run.base_path, sizeof g_run.base_path, "%s", base_path);
    testing::internal::CaptureStdout();
    int status = make_gaiji_files();
    return {status, testing::internal::GetCapturedStdout()};
}

std::string code(int row, int cell)
{
    char text[16];
    // Two upper-case hex digits each for row and cell: 0xA1 and 0x21 give "A121".
    snprintf(text, sizeof text, "%02X%02X", row, cell);
    return text;
}

// A dump as the dump tool writes it: declaration and closing tags that
// the step drops, tab-indented lines too, and two bitmap rows per gaiji
// that name the gaiji's place in the dump.
std::string make_dump(const char* size, int count)
{
    std::string dump = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiData>\n";
    dump += std::string("<fontSet size=\"") + size + "\" start=\"A121\">\n";
    for (int i = 0; i < count; i++) {
        // A row has 94 cells, 0x21 to 0x7E. Gaiji 93 is therefore A17E, and gaiji 94 moves on to
        // A221.
        dump += "<fontData ebcode=\"" + code(0xA1 + i / 94, 0x21 + i % 94) + "\">\n";
        // The number in the first bitmap row ties the pixels to the gaiji, so rows placed under
        // the wrong code show up. The first row starts with a space and the second with "#", the
        // two beginnings that are kept.
        dump += " #..#" + std::to_string(i) + "\n#.##.\n\t<!-- dropped -->\n</fontData>\n";
    }
    return dump + "</fontSet>\n</gaijiData>\n";
}

// The font set written for make_dump's gaiji when they get the new codes
// in codes and the code points from first on.
std::string expected_set(const char* size, const std::vector<std::string>& codes, int first)
{
    // The start code is the first new code, so codes must not be empty here; callers leave the set
    // out when there are no gaiji.
    std::string set = std::string("<fontSet size=\"") + size + "\" start=\"" + codes[0] + "\">\n";
    for (size_t i = 0; i < codes.size(); i++) {
        char line[96];
        snprintf(line, sizeof line, "<fontData ebcode=\"%s\" unicode=\"#x%04X\">\n",
                 codes[i].c_str(), first + (int)i);
        // The closing tag goes in front of the next gaiji, and the last one is closed after the
        // loop together with the set. Rows that follow a dump's last closing tag thus still land
        // inside the last gaiji.
        if (i > 0)
            set += "</fontData>\n";
        set += line;
        set += " #..#" + std::to_string(i) + "\n#.##.\n";
    }
    return set + "</fontData>\n</fontSet>\n";
}

// An empty list gives an empty string, so this needs no check where a set has no gaiji.
std::string expected_map(const std::vector<std::string>& codes, int first)
{
    std::string map;
    for (size_t i = 0; i < codes.size(); i++) {
        char line[96];
        snprintf(line, sizeof line, "<gaijiMap unicode=\"#x%04X\" ebcode=\"%s\"/>\n",
                 first + (int)i, codes[i].c_str());
        map += line;
    }
    return map;
}

// count consecutive new codes from cell 0x21 of row.
std::vector<std::string> codes_from(int row, int count)
{
    std::vector<std::string> codes;
    // With 95 codes from row A1 the last is A221: 94 fill the row and the next begins at cell 0x21
    // again.
    for (int i = 0; i < count; i++)
        codes.push_back(code(row + i / 94, 0x21 + i % 94));
    return codes;
}

TEST(GaijiFiles, WithoutDumpsBothFilesHoldOnlyTheirFrame)
{
    test::TempDir dir;
    mkdir("base", 0777);
    g_run = RunContext{};
    // The base path applies to the two XML files. The log stays in the working directory, as the
    // read of "dictbake.log" below shows.
    StepResult r = run_step("base/");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, DONE);
    EXPECT_EQ(e2e::read_file("base/GaijiMap.xml"), std::string(MAP_HEAD) + MAP_TAIL);
    EXPECT_EQ(e2e::read_file("base/Gaiji.xml"), std::string(FONT_HEAD) + FONT_TAIL);
    EXPECT_EQ(e2e::read_file("dictbake.log"), DONE);
    // Without dumps the rows still get their starting values, A1 for full width and A2 for half
    // width. Both sets begin at U+E000, since no full-width gaiji has used up a code point. The
    // dump start codes stay 0.
    const GaijiNumbering& n = g_run.gaiji;
    EXPECT_EQ(n.full_first_code_point, 0xE000);
    EXPECT_EQ(n.full_first_row, 0xA1);
    EXPECT_EQ(n.half_first_code_point, 0xE000);
    EXPECT_EQ(n.half_first_row, 0xA2);
    EXPECT_EQ(n.full_dump_start_row, 0);
    EXPECT_EQ(n.full_dump_start_cell, 0);
    EXPECT_EQ(n.half_dump_start_row, 0);
    EXPECT_EQ(n.half_dump_start_cell, 0);
}

TEST(GaijiFiles, HalfWidthOnlyStartsAtTheSecondRow)
{
    test::TempDir dir;
    // The dump numbers its gaiji A121 and A122, but half-width gaiji get new codes from row A2 on,
    // hence A221 and A222 below.
    write_file("hgaiji.txt", make_dump("8X16", 2));
    g_run = RunContext{};
    StepResult r = run_step();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, DONE);
    std::vector<std::string> half = {"A221", "A222"};
    EXPECT_EQ(e2e::read_file("GaijiMap.xml"), MAP_HEAD + expected_map(half, 0xE000) + MAP_TAIL);
    EXPECT_EQ(e2e::read_file("Gaiji.xml"),
              FONT_HEAD + expected_set("8X16", half, 0xE000) + FONT_TAIL);
    EXPECT_EQ(g_run.gaiji.half_first_code_point, 0xE000);
    EXPECT_EQ(g_run.gaiji.half_first_row, 0xA2);
    // The dump's own start, A121, is kept beside the new first row, because tags in the text still
    // use the dump's codes.
    EXPECT_EQ(g_run.gaiji.half_dump_start_row, 0xA1);
    EXPECT_EQ(g_run.gaiji.half_dump_start_cell, 0x21);
    EXPECT_EQ(g_run.gaiji.full_dump_start_row, 0);
}

// The full-width count decides where the half-width set begins.
TEST(GaijiFiles, HalfWidthSetFollowsTheFullWidthSet)
{
    struct Case {
        int full_count;
        const char* last_full_code;  // "" when there is none
        const char* half_code;
        int half_code_point;
        int half_first_row;
    };
    // The half-width set starts in row A2 plus the count divided by 94, and its code points go on
    // right after the full-width ones. With 3 gaiji that is A2 and U+E003; with 94 it is A3 and
    // U+E05E, even though A17E ended row A1; with 95 it is still A3, but U+E05F.
    const Case cases[] = {
        {0, "", "A221", 0xE000, 0xA2},  // a dump without gaiji lines
        {3, "A123", "A221", 0xE003, 0xA2},
        {94, "A17E", "A321", 0xE05E, 0xA3},  // a full row leaves the next one empty
        {95, "A221", "A321", 0xE05F, 0xA3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full_count);
        test::TempDir dir;
        write_file("zgaiji.txt", make_dump("16X16", c.full_count));
        write_file("hgaiji.txt", make_dump("8X16", 1));
        g_run = RunContext{};
        StepResult r = run_step();
        EXPECT_EQ(r.status, 0);
        // For a count of 0 this is empty, so back() may be called only under the check below.
        std::vector<std::string> full = codes_from(0xA1, c.full_count);
        std::vector<std::string> half = {c.half_code};
        if (c.full_count > 0) {
            EXPECT_EQ(full.back(), c.last_full_code);
        }
        std::string map = e2e::read_file("GaijiMap.xml");
        // The map lists full-width gaiji before half-width ones with nothing between them.
        EXPECT_EQ(map, MAP_HEAD + expected_map(full, 0xE000) +
                           expected_map(half, c.half_code_point) + MAP_TAIL);
        std::string font = FONT_HEAD;
        // A dump with a font set line but no gaiji leaves no set in the font file, not even an
        // empty one.
        if (c.full_count > 0)
            font += expected_set("16X16", full, 0xE000);
        font += expected_set("8X16", half, c.half_code_point) + FONT_TAIL;
        EXPECT_EQ(e2e::read_file("Gaiji.xml"), font);
        EXPECT_EQ(g_run.gaiji.half_first_code_point, c.half_code_point);
        EXPECT_EQ(g_run.gaiji.half_first_row, c.half_first_row);
        // The start code comes from the font set line, so it is known for the case without gaiji
        // too.
        EXPECT_EQ(g_run.gaiji.full_dump_start_row, 0xA1);
        EXPECT_EQ(g_run.gaiji.full_dump_start_cell, 0x21);
    }
}

// The codes of a line "...unicode="#xCODE" ebcode="ROWCELL"..." (either
// order of the two attributes), as numbers.
void read_codes(const std::string& line, long* code_point, int* row, int* cell)
{
    size_t u = line.find("unicode=\"#x") + 11;
    size_t e = line.find("ebcode=\"") + 8;
    *code_point = strtol(line.substr(u, line.find('"', u) - u).c_str(), NULL, 16);
    std::string ebcode = line.substr(e, line.find('"', e) - e);
    *row = ebcode.size() == 4 ? (int)strtol(ebcode.substr(0, 2).c_str(), NULL, 16) : -1;
    *cell = ebcode.size() == 4 ? (int)strtol(ebcode.substr(2).c_str(), NULL, 16) : -1;
}

// Big books: after U+F8FF the code points go on at U+F0000, every new
// code stays in rows A1-FE, and gaiji that the rows cannot hold fail the
// step with both numbers, nothing written past FE7E. The references of
// the text name the code points of the map.
TEST(GaijiFiles, EveryGaijiOfABigBookGetsAPrivateUseCodeAndANewCodeInTheRows)
{
    struct Case {
        int full;
        int half;
        const char* message;  // after the progress, "" when the step succeeds
        int written;
    };
    const Case cases[] = {
        {6400, 0, "", 6400},     // just the first area
        {7000, 600, "", 7600},   // code points past U+F8FF
        {8836, 0, "", 8836},     // every new code of the rows
        {8000, 1000, "外字が 9000 文字あり、外字コードの行 A1-FE に入る 8752 文字を超えています\n",
         8752},
        {9000, 0, "外字が 9000 文字あり、外字コードの行 A1-FE に入る 8836 文字を超えています\n",
         8836},
        {8836, 1, "外字が 8837 文字あり、外字コードの行 A1-FE に入る 8836 文字を超えています\n",
         8836},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.full) + " full, " + std::to_string(c.half) + " half");
        test::TempDir dir;
        write_file("zgaiji.txt", make_dump("16X16", c.full));
        write_file("hgaiji.txt", make_dump("8X16", c.half));
        g_run = RunContext{};
        StepResult r = run_step();
        EXPECT_EQ(r.status, c.message[0] == '\0' ? 0 : -1);
        EXPECT_EQ(r.console, c.message[0] == '\0' ? std::string(DONE)
                                                   : "外字ファイルを生成しています... " + std::string(c.message));

        std::string map = e2e::read_file("GaijiMap.xml");
        std::string font = e2e::read_file("Gaiji.xml");
        std::vector<long> points;
        std::set<long> seen_points;
        std::set<int> seen_codes;
        for (size_t at = map.find("<gaijiMap "); at != std::string::npos;
             at = map.find("<gaijiMap ", at + 1)) {
            long point;
            int row, cell;
            read_codes(map.substr(at, map.find('\n', at) - at), &point, &row, &cell);
            bool private_use = (point >= 0xE000 && point <= 0xF8FF) || (point >= 0xF0000 && point <= 0xFFFFD);
            EXPECT_TRUE(private_use) << std::hex << point;
            EXPECT_TRUE(row >= 0xA1 && row <= 0xFE && cell >= 0x21 && cell <= 0x7E)
                << std::hex << row << " " << cell;
            EXPECT_TRUE(seen_points.insert(point).second) << std::hex << point;
            EXPECT_TRUE(seen_codes.insert(row * 256 + cell).second) << std::hex << row << cell;
            points.push_back(point);
        }
        ASSERT_EQ((int)points.size(), c.written);
        // The font file names the same codes, in the same order.
        size_t i = 0;
        for (size_t at = font.find("<fontData "); at != std::string::npos;
             at = font.find("<fontData ", at + 1), i++) {
            long point;
            int row, cell;
            read_codes(font.substr(at, font.find('\n', at) - at), &point, &row, &cell);
            ASSERT_LT(i, points.size());
            EXPECT_EQ(point, points[i]);
        }
        EXPECT_EQ(i, points.size());
        EXPECT_EQ(font.find("start=\"FF"), std::string::npos);
        if (r.status != 0)
            continue;
        EXPECT_EQ(points[c.full + c.half - 1], c.full + c.half <= 6400 ? 0xE000 + c.full + c.half - 1
                                                                        : 0xF0000 + c.full + c.half - 6401);
        // The tags of the dumps' own codes give the map's code points.
        for (int k = 0; k < c.full + c.half; k++) {
            bool narrow = k >= c.full;
            int place = narrow ? k - c.full : k;
            std::string tag = "<" + code(0xA1 + place / 94, 0x21 + place % 94) + ">";
            char ref[GAIJI_REF_SIZE];
            gaiji_char_ref(tag.c_str(), narrow, ref);
            char expected[32];
            snprintf(expected, sizeof expected, "&#x%04lX;", points[k]);
            ASSERT_STREQ(ref, expected) << tag << (narrow ? " narrow" : "");
        }
    }
}

TEST(GaijiFiles, BitmapRowsStayWhereTheyAreRead)
{
    // Rows that begin with "#" or a space are kept, including those ahead of the font set line,
    // while blank lines and lines beginning with a tab or "x" go. The strings with a NUL byte are
    // built with their lengths, 7 and 2, since a plain literal would end at that byte.
    test::TempDir dir;
    // CR LF line ends are read as LF; a NUL byte ends a row's text, its
    // line end stays; a row after the last gaiji lands before the closing
    // lines.
    write_file("zgaiji.txt",
               "# before the set\r\n"
               " before too\n"
               "<fontSet size=\"16X16\" start=\"A121\">\n"
               "\n"
               "<fontData ebcode=\"A121\">\r\n"
               "#.#\n" +
                   std::string("#.\0x#\r\n", 7) +
                   "<fontData ebcode=\"A122\" unicode=\"ignored\">\n"
               "\t#dropped\n"
               "x#dropped\n"
               "</fontData>\n"
               " #.# after the last\n"
               "</fontSet>\n"
               "#no line end" +
                   std::string("\0x", 2));
    g_run = RunContext{};
    StepResult r = run_step();
    EXPECT_EQ(r.status, 0);
    // "#.", NUL, "x#" comes out as "#." with its line end. The last row had no line end and none
    // is added, so the closing tag follows on the same line.
    EXPECT_EQ(e2e::read_file("Gaiji.xml"),
              std::string(FONT_HEAD) +
                  "# before the set\n"
                  " before too\n"
                  "<fontSet size=\"16X16\" start=\"A121\">\n"
                  "<fontData ebcode=\"A121\" unicode=\"#xE000\">\n"
                  "#.#\n"
                  "#.\n"
                  "</fontData>\n"
                  "<fontData ebcode=\"A122\" unicode=\"#xE001\">\n"
                  " #.# after the last\n"
                  "#no line end"
                  "</fontData>\n"
                  "</fontSet>\n" +
                  FONT_TAIL);
    // The second gaiji carries a unicode attribute in the dump; it is replaced by the number that
    // its place in the dump gives, U+E001.
    EXPECT_EQ(e2e::read_file("GaijiMap.xml"),
              std::string(MAP_HEAD) +
                  "<gaijiMap unicode=\"#xE000\" ebcode=\"A121\"/>\n"
                  "<gaijiMap unicode=\"#xE001\" ebcode=\"A122\"/>\n" +
                  MAP_TAIL);
}

// A second font set line in a dump opens no second set: the dump's
// gaiji stay one set, and only the start code is taken from the line.
TEST(GaijiFiles, TwoFontSetLinesInOneDumpGiveOneSet)
{
    // The second line starts at B021, but its gaiji is simply the second of the dump and becomes
    // A122.
    test::TempDir dir;
    write_file("zgaiji.txt",
               "<fontSet size=\"16X16\" start=\"A121\">\n"
               "<fontData ebcode=\"A121\">\n"
               " one\n"
               "</fontData>\n"
               "</fontSet>\n"
               "<fontSet size=\"16X16\" start=\"B021\">\n"
               "<fontData ebcode=\"B021\">\n"
               " two\n"
               "</fontData>\n"
               "</fontSet>\n");
    g_run = RunContext{};
    StepResult r = run_step();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::read_file("Gaiji.xml"),
              std::string(FONT_HEAD) +
                  "<fontSet size=\"16X16\" start=\"A121\">\n"
                  "<fontData ebcode=\"A121\" unicode=\"#xE000\">\n"
                  " one\n"
                  "</fontData>\n"
                  "<fontData ebcode=\"A122\" unicode=\"#xE001\">\n"
                  " two\n"
                  "</fontData>\n"
                  "</fontSet>\n" +
                  FONT_TAIL);
    EXPECT_EQ(e2e::read_file("GaijiMap.xml"),
              std::string(MAP_HEAD) +
                  "<gaijiMap unicode=\"#xE000\" ebcode=\"A121\"/>\n"
                  "<gaijiMap unicode=\"#xE001\" ebcode=\"A122\"/>\n" +
                  MAP_TAIL);
    // The later start code has replaced A121, although the new codes still run on from row A1.
    EXPECT_EQ(g_run.gaiji.full_dump_start_row, 0xB0);
    EXPECT_EQ(g_run.gaiji.full_dump_start_cell, 0x21);
    // Two gaiji stay within row A1, so a half-width set would begin in the row after it.
    EXPECT_EQ(g_run.gaiji.half_first_row, 0xA2);
}

// The start code comes from the last font set line that has one; a line
// without "start=" or with its four digits cut leaves it as it was.
TEST(GaijiFiles, StartCodeOfTheDump)
{
    // row and cell are the two bytes expected from the start code, both 0 when no line supplies
    // one.
    struct Case {
        const char* font_set_lines;
        int row;
        int cell;
    };
    // Hex digits may be lower case, and the closing quotation mark is not needed. A code cut short
    // by LF, CR LF or the end of the file is ignored as a whole, so B021 stays and not a mix of
    // old and new digits. A leading space makes the line a bitmap row, whatever follows.
    const Case cases[] = {
        {"<fontSet size=\"16X16\" start=\"A121\">\n", 0xA1, 0x21},
        {"<fontSet size=\"16X16\" start=\"a12f\">\n", 0xA1, 0x2F},
        {"<fontSet start=\"B021\">\n<fontSet start=\"A33C\">\n", 0xA3, 0x3C},
        {"<fontSet start=\"B021\">\n<fontSet size=\"16X16\">\n", 0xB0, 0x21},
        {"<fontSet start=\"B021\">\n<fontSet start=\"A3\n", 0xB0, 0x21},
        {"<fontSet start=\"B021\">\n<fontSet start=\"A3\r\n", 0xB0, 0x21},
        {"<fontSet start=\n", 0, 0},
        {"<fontSet start=\"A12", 0, 0},  // the last bytes of the file
        {"<fontSet start=\"A121", 0xA1, 0x21},
        {" <fontSet start=\"A121\">\n", 0, 0},  // a bitmap row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font_set_lines);
        test::TempDir dir;
        write_file("hgaiji.txt", c.font_set_lines);
        // The codes of the case before would otherwise remain in g_run and hide a line that sets
        // nothing.
        g_run = RunContext{};
        StepResult r = run_step();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(g_run.gaiji.half_dump_start_row, c.row);
        EXPECT_EQ(g_run.gaiji.half_dump_start_cell, c.cell);
        // A half-width dump must not touch the start code of the full-width one.
        EXPECT_EQ(g_run.gaiji.full_dump_start_row, 0);
    }
}

TEST(GaijiFiles, AFileThatCannotBeCreatedFailsTheStep)
{
    struct Case {
        const char* blocked;  // made a directory
        const char* message;
    };
    const Case cases[] = {
        {"GaijiMap.xml", "外字マップファイル GaijiMap.xml が新規作成できません\n"},
        {"Gaiji.xml", "外字フォントファイル Gaiji.xml が新規作成できません\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked);
        test::TempDir dir;
        // A directory of the same name makes opening the file for writing fail, even for a user
        // whom file permissions would not stop.
        mkdir(c.blocked, 0777);
        g_run = RunContext{};
        StepResult r = run_step();
        EXPECT_EQ(r.status, -1);
        // The message stands alone because both files are opened before the progress text is
        // printed.
        EXPECT_EQ(r.console, c.message);
        EXPECT_EQ(e2e::read_file("dictbake.log"), c.message);
    }
    test::TempDir dir;
    // The map file is created first, so when the font file fails the map already exists but
    // nothing has been written to it.
    mkdir("Gaiji.xml", 0777);
    g_run = RunContext{};
    run_step();
    struct stat st;
    // If stat failed, st would hold no values, so the size is read only after this check.
    ASSERT_EQ(stat("GaijiMap.xml", &st), 0);
    EXPECT_EQ(st.st_size, 0) << "the map file stays behind, empty";
}

TEST(GaijiFiles, AFailedWriteFailsTheStep)
{
    struct Case {
        const char* full;  // a link to /dev/full
        const char* message;
    };
    const Case cases[] = {
        {"GaijiMap.xml", "外字マップファイル base/GaijiMap.xml の書き込みに失敗しました\n"},
        {"Gaiji.xml", "外字フォントファイル base/Gaiji.xml の書き込みに失敗しました\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.full);
        test::TempDir dir;
        mkdir("base", 0777);
        // /dev/full accepts the open and refuses the data. There are no dumps here, so the frame
        // lines alone must be enough to bring the failure out.
        ASSERT_EQ(symlink("/dev/full", (std::string("base/") + c.full).c_str()), 0);
        g_run = RunContext{};
        StepResult r = run_step("base/");
        EXPECT_EQ(r.status, -1);
        // The progress text is already printed by then, so the error ends that line and names the
        // file with its base path.
        EXPECT_EQ(r.console, std::string("外字ファイルを生成しています... ") + c.message);
    }
}

}  // namespace
