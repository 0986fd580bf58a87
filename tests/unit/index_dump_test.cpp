// convert_index_dump and build_title_file on small dumps: the converted
// lines, the title slots byte for byte, and the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/harness.h"
#include "index/index.h"
#include "platform/platform.h"
#include "unit/index_fixture.h"
#include "unit/temp_dir.h"

namespace {

struct Converted {
    int result;
    std::string work;
    std::string log;
};

Converted convert(const std::string& dump_bytes)
{
    test::write_file("dump.txt", dump_bytes);
    remove("dictbake.log");
    TextReader dump;
    EXPECT_EQ(text_reader_open(&dump, "dump.txt"), 0);
    FILE* work = fopen("work.tmp", "wb");
    Converted c;
    c.result = convert_index_dump(&dump, work);
    fclose(work);
    text_reader_close(&dump);
    c.work = e2e::read_file("work.tmp");
    c.log = e2e::read_file("dictbake.log");
    return c;
}

struct Built {
    int result;
    uint32_t base;
    std::string title;
    std::string log;
};

Built build(const std::string& dump_bytes)
{
    test::write_file("title.txt", dump_bytes);
    remove("dictbake.log");
    TextReader dump;
    EXPECT_EQ(text_reader_open(&dump, "title.txt"), 0);
    FILE* title = platform_create_binary("title.dat");
    Built b;
    b.base = 12345;
    b.result = build_title_file(&dump, title, &b.base);
    fclose(title);
    text_reader_close(&dump);
    b.title = e2e::read_file("title.dat");
    b.log = e2e::read_file("dictbake.log");
    return b;
}

// n zero bytes.
std::string zeros(size_t n)
{
    return std::string(n, '\0');
}

// Bytes with every run of zero bytes shown as {N}, for readable failures.
std::string show(const std::string& bytes)
{
    std::string shown;
    size_t i = 0;
    while (i < bytes.size()) {
        size_t run = 0;
        while (i + run < bytes.size() && bytes[i + run] == '\0')
            run++;
        if (run > 0) {
            shown += "{" + std::to_string(run) + "}";
            i += run;
        } else {
            shown += bytes[i++];
        }
    }
    return shown;
}

class IndexDump : public testing::Test {
protected:
    void SetUp() override
    {
        g_run = RunContext{};
        test::set_index_gaiji_numbering();
    }
    test::TempDir dir_;
};

TEST_F(IndexDump, PlainDump)
{
    Converted c = convert(
        "garbage before the header\n"
        "ID=A0 is no header\n"
        "ID=C0 0 5\n"
        "block#1A3\n"
        "\n"
        "ID=D0 does not make it grouped\n"
        "ＡＢ[1]\t[1A3:800][1A2:3f0]\n"
        "Ｃ[2]  \t [1a3:7FF][1A2:0]\n"
        "Ｄ[3][1A3:801][1A2:10]\n"
        "C0:Ｅ[4]\t[1A5:0][1A4:800]\n"
        "[5]\t[1A6:0][1A6:0]\n"
        "<1F04>Ｆ＆<1F05>＆<1F06>[6]\t[1A7:0][1A7:0]\n"
        "no positions\n"
        "Ｇ[7]\t[1A8:0]\r\n"
        "<1F04>Ａ｜Ｂ<1F05>[8]\t[1A9:0][1A9:0]\n"
        "<A121><1F04><A121><1F05>[9]\t[1AA:0][1AA:0]");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.work,
              "000001A4|0000|000001A2|03F0|ＡＢ|\n"
              "000001A3|07FF|000001A2|0000|Ｃ|\n"
              "000001A3|0801|000001A2|0010|Ｄ|\n"
              "000001A5|0000|000001A5|0000|C0:Ｅ|\n"
              "000001A7|0000|000001A7|0000|F&amp;＆|\n"
              "000001A9|0000|000001A9|0000|A&#x7C;B|\n"
              "000001AA|0000|000001AA|0000|&#xE000;&#xE003;|\n");
    EXPECT_EQ(c.log,
              "\n"
              "不正なインデックス行: no positions\n"
              "不正なインデックス行: Ｇ[7]\t[1A8:0]\n");
}

TEST_F(IndexDump, GroupedDump)
{
    Converted c = convert(
        "ID=D0\n"
        "80:Ａ[1]\t[10:0][10:0]\n"
        "C0:Ｂ[2]\t[11:0][11:0]\n"
        "00:Ｃ[3]\t[12:0][12:0]\n"
        "Ｄ[4]\t[13:0][13:0]\n"
        "ID=C0\n"
        "00:[5]\t[14:0][14:0]\n"
        "00:bad\n");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.work,
              "00000011|0000|00000011|0000|Ｂ|\n"
              "00000012|0000|00000012|0000|Ｃ|\n"
              "00000013|0000|00000013|0000|Ｄ|\n");
    EXPECT_EQ(c.log, "\n不正なインデックス行: 00:bad\n");
}

TEST_F(IndexDump, HeaderLineDecidesTheForm)
{
    struct Case {
        const char* header;
        int result;
        const char* work;
    } cases[] = {
        {"ID=C0", 0, "00000001|0000|00000001|0000|C0:Ａ|\n"},
        {"ID=E0", 0, "00000001|0000|00000001|0000|C0:Ａ|\n"},
        {"ID=D0", 0, "00000001|0000|00000001|0000|Ａ|\n"},
        {"ID=F0", 0, "00000001|0000|00000001|0000|Ａ|\n"},
        {"ID=A0", -1, ""},
        {"ID=C", -1, ""},
    };
    for (const Case& k : cases) {
        Converted c = convert(std::string(k.header) + "\nC0:Ａ[1]\t[1:0][1:0]\n");
        EXPECT_EQ(c.result, k.result) << k.header;
        EXPECT_EQ(c.work, k.work) << k.header;
        EXPECT_EQ(c.log, "") << k.header;
    }
    Converted empty = convert("ID=C0\n");
    EXPECT_EQ(empty.result, 0);
    EXPECT_EQ(empty.work, "");
}

// Positions that would not fit their fixed-width fields are invalid lines.
TEST_F(IndexDump, PositionsMustFitTheirFields)
{
    struct Case {
        const char* positions;
        const char* line;  // NULL: invalid
    } cases[] = {
        {"[FFFFFFFF:7FF][0:FFFF]", "FFFFFFFF|07FF|00000000|FFFF|Ａ|\n"},
        {"[FFFFFFFE:800][0:0]", "FFFFFFFF|0000|00000000|0000|Ａ|\n"},
        {"[100000000:0][0:0]", NULL},
        {"[0:0][100000000:0]", NULL},
        {"[0:10000][0:0]", NULL},
        {"[FFFFFFFF:800][0:0]", NULL},
        {"[0:0][FFFFFFFF:800]", NULL},
    };
    for (const Case& k : cases) {
        std::string record = std::string("Ａ[1]\t") + k.positions + "\n";
        Converted c = convert("ID=C0\n" + record);
        EXPECT_EQ(c.work, k.line != NULL ? k.line : "") << k.positions;
        EXPECT_EQ(c.log, k.line != NULL ? "" : "\n不正なインデックス行: " + record) << k.positions;
    }
}

TEST_F(IndexDump, LongKeysKeepTheLineShape)
{
    std::string key;
    for (int i = 0; i < 300; i++)
        key += "あ";
    Converted c = convert("ID=C0\n" + key + "[1]\t[2:0][3:0]\n");
    std::string kept = key.substr(0, 254);
    EXPECT_EQ(c.work, "00000002|0000|00000003|0000|" + kept + "|\n");
}

TEST_F(IndexDump, TitleSlotsFromTheBaseBlock)
{
    Built b = build(
        "[ID=01 any header]\n"
        "\n"
        "[19F:0]\n"
        "[19F:4]<1F02>x\n"
        "[19F:8]<1F03>x\n"
        "[1A0:10]見出し<1F0A>\n"
        "block#\n"
        "[1A1:8]Ａ<1F0A>\r\n"
        "[1A1:10]<1F0A>\n");
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.base, 0x1A0u);
    EXPECT_EQ(show(b.title), show(zeros(64) + "見出し" + zeros(8224 - 64 - 6) + "Ａ" +
                                  zeros(1) + zeros(8256 - 8227) + zeros(1)));
    EXPECT_EQ(b.log, "\n不正な見出し行: block#\n");
}

TEST_F(IndexDump, LaterTitlesOverwriteEarlierOnes)
{
    // Offset 800 of block 10 and offset 0 of block 11 are one slot.
    Built shared = build("[10:800]ＡＢＣ\n[11:0]Ｄ\n");
    EXPECT_EQ(shared.result, 0);
    EXPECT_EQ(shared.base, 0x10u);
    EXPECT_EQ(show(shared.title), show(zeros(8192) + "Ｄ" + zeros(1) + "a" + "Ｃ" + zeros(1)));

    // Two units apart: the first title runs on into the second.
    Built close = build("[5:0]ＡＢＣＤ\n[5:2]Ｅ\n");
    EXPECT_EQ(show(close.title), show("ＡＢＣＤＥ" + zeros(1)));
}

TEST_F(IndexDump, LongTitlesAreCut)
{
    std::string text;
    for (int i = 0; i < 200; i++)
        text += "あ";
    Built b = build("[1:0]" + text + "\n");
    EXPECT_EQ(show(b.title), show(text.substr(0, 254) + zeros(1)));
}

TEST_F(IndexDump, TitlesOutsideTheFileFail)
{
    struct Case {
        const char* dump;
        int result;
        const char* log;
    } cases[] = {
        {"[10:0]Ａ\n[F:7FF]Ｂ\n", -1, ""},          // before the base block
        {"[10:0]Ａ\n[40010:0]Ｂ\n", -1, ""},        // byte 2^31
        {"[0:0]Ａ\n[0:20000000]Ｂ\n", -1, ""},      // byte 2^31 by the offset
        {"[100000000:0]Ａ\n", 0, "\n不正な見出し行: [100000000:0]Ａ\n"},
        {"[0:100000000]Ａ\n", 0, "\n不正な見出し行: [0:100000000]Ａ\n"},
    };
    for (const Case& k : cases) {
        Built b = build(k.dump);
        EXPECT_EQ(b.result, k.result) << k.dump;
        EXPECT_EQ(b.log, k.log) << k.dump;
    }
}

TEST_F(IndexDump, NoKeptTitleGivesBaseZero)
{
    Built b = build("[ID=01]\n[1:0]\n");
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.base, 0u);
    EXPECT_EQ(b.title, "");
}

}  // namespace
