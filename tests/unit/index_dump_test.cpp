// convert_index_dump and build_title_file on small dumps: the converted
// lines, the title slots byte for byte, and the log.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"
#include "index/index.h"
#include "io/chunked_pass.h"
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

// The record pattern "[%d]\t[%llx:%llx][%llx:%llx]" read as scanf reads
// it: white space runs (or none) where the tab stands, white space before
// each number, signs, "0x", either case; every literal byte required,
// except the "]" after the last number.
TEST_F(IndexDump, RecordPatternAsScanfReadsIt)
{
    struct Case {
        const char* record;  // after the key
        const char* line;    // NULL: invalid
    } cases[] = {
        {"[1]\t[1A3:0][1a2:3f0]", "000001A3|0000|000001A2|03F0|Ａ|\n"},
        {"[1][1A3:0][1A2:3F0]", "000001A3|0000|000001A2|03F0|Ａ|\n"},
        {"[1] \v\f\r\t[1A3:0][1A2:3F0]", "000001A3|0000|000001A2|03F0|Ａ|\n"},
        {"[ +12]\t[ 1A3:\t0][ 1A2: 3F0]", "000001A3|0000|000001A2|03F0|Ａ|\n"},
        {"[-3]\t[0x1A3:0X0][+1A2:03F0]", "000001A3|0000|000001A2|03F0|Ａ|\n"},
        {"[99999999999999999999]\t[1:0][1:0]", "00000001|0000|00000001|0000|Ａ|\n"},
        {"[1]\t[1A3:0][1A2:3f0", "000001A3|0000|000001A2|03F0|Ａ|\n"},
        {"[1]\t[-0:0][0x:0]", "00000000|0000|00000000|0000|Ａ|\n"},
        {"[1]\t[-FFFFFFFFFFFFFFFF:0][0:0]", "00000001|0000|00000000|0000|Ａ|\n"},
        {"[1]\t[-1:0][0:0]", NULL},
        {"[1]\t[1A3:0] [1A2:3f0]", NULL},
        {"[1 ]\t[1A3:0][1A2:3f0]", NULL},
        {"[x]\t[1A3:0][1A2:3f0]", NULL},
        {"[]\t[1A3:0][1A2:3f0]", NULL},
        {"[1]\t[1A3:0][1A2:", NULL},
        {"[1]\t[1A3][1A2:3f0]", NULL},
        {"[1]\t[1A3 :0][1A2:3f0]", NULL},
        {"[1]\t[g:0][1A2:3f0]", NULL},
    };
    for (const Case& k : cases) {
        std::string record = std::string("Ａ") + k.record + "\n";
        Converted c = convert("ID=C0\n" + record);
        EXPECT_EQ(c.work, k.line != NULL ? k.line : "") << k.record;
        EXPECT_EQ(c.log, k.line != NULL ? "" : "\n不正なインデックス行: " + record) << k.record;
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

// The position "[%llx:%llx" of a heading line read as scanf reads it.
TEST_F(IndexDump, HeadingPositionAsScanfReadsIt)
{
    struct Case {
        const char* line;
        bool written;  // the title stands at byte 64 (block 1A0, offset 10)
        bool logged;   // an invalid heading line
    } cases[] = {
        {"[1A0:10]Ａ", true, false},
        {"[ 1a0:\t0x10]Ａ", true, false},
        {"[+1A0:010]Ａ", true, false},
        {"[1A0 :10]Ａ", false, true},
        {"[1A0:]Ａ", false, true},
        {"[:10]Ａ", false, true},
        {" [1A0:10]Ａ", false, true},
        {"[1A0:10Ａ", false, false},  // no "]": an empty heading text
    };
    for (const Case& k : cases) {
        Built b = build(std::string(k.line) + "\n");
        EXPECT_EQ(b.result, 0) << k.line;
        EXPECT_EQ(show(b.title), k.written ? show(zeros(64) + "Ａ" + zeros(1)) : "") << k.line;
        EXPECT_EQ(b.log, k.logged ? "\n不正な見出し行: " + std::string(k.line) + "\n" : "")
            << k.line;
    }
}

// Slots far apart, out of order and overlapping, in a file of some MiB:
// the file holds every slot in dump order over zeros, up to the furthest
// NUL, whatever the slots' order against the writing window.
TEST_F(IndexDump, ScatteredTitlesLandAsIfWrittenOneByOne)
{
    static const char* const TEXTS[] = {"ＡＢＣＤＥＦＧＨ", "あ", "見出し語", "", "ｘｙｚ"};
    // Positions in body bytes after the base block (four title bytes each).
    static const long UNITS[] = {
        0,      2,      100,    262100, 262140, 262150,  // across the first MiB
        270000, 290000,                                   // gaps within a window
        400000, 400003,                                   // a gap of more than a window
        50,     262141,                                   // back over written bytes
        500000, 400001, 650000, 649990, 10,               // the furthest is not the last
    };
    std::string dump;
    std::string expected;
    int i = 0;
    for (long unit : UNITS) {
        std::string text = std::string(TEXTS[i++ % 5]) + "題";
        char line[64];
        snprintf(line, sizeof line, "[%lx:%lx]", 0x20 + unit / 2048, unit % 2048);
        dump += line + text + "\n";
        size_t at = (size_t)unit * 4;
        if (expected.size() < at + text.size() + 1)
            expected.resize(at + text.size() + 1, '\0');
        expected.replace(at, text.size() + 1, text + std::string(1, '\0'));
    }
    Built b = build(dump);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.base, 0x20u);
    ASSERT_EQ(b.title.size(), expected.size());
    size_t first_difference = 0;
    while (first_difference < expected.size() && b.title[first_difference] == expected[first_difference])
        first_difference++;
    EXPECT_EQ(first_difference, expected.size()) << "the files differ from this byte on";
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
        std::string title;  // what was written before the failure stays
    } cases[] = {
        {"[10:0]Ａ\n[F:7FF]Ｂ\n", -1, "", "Ａ" + zeros(1)},      // before the base block
        {"[10:0]Ａ\n[40010:0]Ｂ\n", -1, "", "Ａ" + zeros(1)},    // byte 2^31
        {"[0:0]Ａ\n[0:20000000]Ｂ\n", -1, "", "Ａ" + zeros(1)},  // byte 2^31 by the offset
        {"[100000000:0]Ａ\n", 0, "\n不正な見出し行: [100000000:0]Ａ\n", ""},
        {"[0:100000000]Ａ\n", 0, "\n不正な見出し行: [0:100000000]Ａ\n", ""},
    };
    for (const Case& k : cases) {
        Built b = build(k.dump);
        EXPECT_EQ(b.result, k.result) << k.dump;
        EXPECT_EQ(b.log, k.log) << k.dump;
        EXPECT_EQ(show(b.title), show(k.title)) << k.dump;
    }
}

TEST_F(IndexDump, NoKeptTitleGivesBaseZero)
{
    Built b = build("[ID=01]\n[1:0]\n");
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.base, 0u);
    EXPECT_EQ(b.title, "");
}

// A dump whose reading fails is never taken for a shorter one: the header
// line found by the caller's reader, the records by the workers' own
// (opened on the same name, here a directory by then, whose reads fail).
TEST_F(IndexDump, ReadErrorsOfTheDumpAreFailures)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "the workers' reads fail" : "every read fails");
        test::write_file("dump.txt", "ID=C0\nか[1]\t[1:0][1:0]\n");
        test::write_file("title.txt", "[1:0]見出し\n");
        if (!swapped) {
            remove("dump.txt");
            remove("title.txt");
        }
        TextReader index_dump;
        TextReader heading_dump;
        if (!swapped) {
            mkdir("dump.txt", 0755);
            mkdir("title.txt", 0755);
        }
        ASSERT_EQ(text_reader_open(&index_dump, "dump.txt"), 0);
        ASSERT_EQ(text_reader_open(&heading_dump, "title.txt"), 0);
        if (swapped) {
            remove("dump.txt");
            remove("title.txt");
            mkdir("dump.txt", 0755);
            mkdir("title.txt", 0755);
        }
        FILE* work = fopen("work.tmp", "wb");
        EXPECT_EQ(convert_index_dump(&index_dump, work), -1);
        EXPECT_TRUE(index_dump.failed);
        fclose(work);
        FILE* title = platform_create_binary("title.dat");
        uint32_t base;
        EXPECT_EQ(build_title_file(&heading_dump, title, &base), -1);
        EXPECT_TRUE(heading_dump.failed);
        fclose(title);
        text_reader_close(&index_dump);
        text_reader_close(&heading_dump);
        rmdir("dump.txt");
        rmdir("title.txt");
    }
}

// The dump passes read their lines in chunks on several threads: whatever
// the chunk size, and with no threads at all, the work file, the title
// file, the base and the log are those of one reading from start to end. The dumps hold what a chunk
// boundary could split: lines longer than one read (their pieces count as
// lines), CR LF line ends, invalid lines, skipped lines and a last line
// without a line end.
class ChunkedDumps : public IndexDump {
protected:
    void TearDown() override
    {
        g_run.chunk_size = 0;
        platform_set_threads_allowed(true);
    }
};

std::string varied_index_dump()
{
    std::string dump = "junk\r\nID=D0 grouped\n";
    std::string long_key;
    for (int i = 0; i < 700; i++)
        long_key += "か";
    for (int i = 0; i < 60; i++) {
        std::string n = std::to_string(i);
        dump += "block#" + n + "\n80:group line\n";
        dump += "C0:Ｋ" + n + "[" + n + "]\t[" + n + ":10][" + n + ":0]\r\n";
        dump += "00:<1F04>ＡＢ<1F05>[1]\t[1" + n + ":800][2:3f0]\n";
        if (i % 7 == 0)
            dump += long_key + "[2]\t[3:0][4:0]\n";  // read in pieces, all invalid
        if (i % 5 == 0)
            dump += "not a record " + n + "\n\n";
        dump += std::string(i % 40, 'x') + "[3]\t[5" + n + ":0][6:0]\n";
    }
    return dump + "Ｚ[9]\t[FF:0][FF:0]";
}

std::string varied_heading_dump()
{
    std::string dump = "[ID=01 header]\r\n";
    std::string long_heading;
    for (int i = 0; i < 600; i++)
        long_heading += "見";
    for (int i = 0; i < 80; i++) {
        std::string n = std::to_string(i % 16);
        dump += "[1" + n + ":" + std::to_string(i * 3) + "]見出し" + n + "<1F0A>\r\n";
        dump += "[1" + n + ":4]<1F02>\n[20:0]\n\n";
        if (i % 9 == 0)
            dump += "[1" + n + ":8]" + long_heading + "\n";  // the rest: invalid pieces
        if (i % 4 == 0)
            dump += "bad heading " + n + "\n";
        dump += "[10:" + std::to_string(i) + "]Ａ" + n + "\n";  // overlapping slots
    }
    return dump + "[1F:0]last";
}

TEST_F(ChunkedDumps, EveryChunkSizeGivesTheSameFiles)
{
    const std::string index_dump = varied_index_dump();
    const std::string heading_dump = varied_heading_dump();
    g_run.chunk_size = 1LL << 40;
    Converted whole = convert(index_dump);
    Built whole_title = build(heading_dump);
    ASSERT_EQ(whole.result, 0);
    ASSERT_EQ(whole_title.result, 0);
    ASSERT_NE(whole.log, "");
    ASSERT_NE(whole_title.log, "");

    struct Reading {
        long long chunk_size;  // 0: the built-in one
        bool threads;          // false: the caller does the workers' jobs
    } readings[] = {{1, true},    {2, true},    {3, true},    {5, true},    {17, true},
                    {100, true},  {1023, true}, {1024, true}, {1025, true}, {4096, true},
                    {0, true},    {1, false},   {17, false}};
    for (const Reading& reading : readings) {
        long long size = reading.chunk_size;
        platform_set_threads_allowed(reading.threads);
        g_run.chunk_size = size;
        Converted c = convert(index_dump);
        EXPECT_EQ(c.result, 0) << size;
        EXPECT_EQ(c.work, whole.work) << "chunk size " << size;
        EXPECT_EQ(c.log, whole.log) << "chunk size " << size;
        Built b = build(heading_dump);
        EXPECT_EQ(b.result, 0) << size;
        EXPECT_EQ(b.base, whole_title.base) << size;
        EXPECT_EQ(show(b.title), show(whole_title.title)) << "chunk size " << size;
        EXPECT_EQ(b.log, whole_title.log) << "chunk size " << size;
    }
}

}  // namespace
