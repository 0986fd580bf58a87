// Index entries with titles, body lines, and entry-against-line positions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "book/readers.h"
#include "unit/temp_dir.h"

namespace {

using test::write_file;

// A title data file with the given texts (NUL added) at byte slots.
std::string title_file(const std::vector<std::pair<size_t, std::string>>& slots)
{
    std::string bytes;
    for (const auto& slot : slots) {
        std::string text = slot.second + std::string(1, '\0');
        if (bytes.size() < slot.first + text.size())
            bytes.resize(slot.first + text.size(), '\0');
        bytes.replace(slot.first, text.size(), text);
    }
    return bytes;
}

struct EntryText {
    TextPos body_pos;
    TextPos heading_pos;
    std::string key;
    std::string title;
};

std::vector<EntryText> read_entries(const std::string& index, const std::string& titles,
                                    uint32_t base)
{
    write_file("index.dat", index);
    write_file("title.dat", titles);
    TextReader reader;
    EXPECT_EQ(text_reader_open(&reader, "index.dat"), 0);
    TitleReader title_reader;
    EXPECT_EQ(title_reader_open(&title_reader, "title.dat"), 0);
    std::vector<EntryText> entries;
    IndexEntry entry;
    while (read_index_entry(&reader, &title_reader, base, &entry) != NULL)
        entries.push_back({entry.body_pos, entry.heading_pos, entry.key, entry.title});
    title_reader_close(&title_reader);
    text_reader_close(&reader);
    return entries;
}

struct LineText {
    TextPos pos;
    std::string text;
    bool cut;
};

std::vector<LineText> read_lines(const std::string& body)
{
    write_file("honmon.txt", body);
    TextReader reader;
    EXPECT_EQ(text_reader_open(&reader, "honmon.txt"), 0);
    std::vector<LineText> lines;
    static BodyLine line;
    line.text = line.buffers[0];
    line.held = 0;
    strcpy(line.text, "before");
    while (read_body_line(&reader, &line) != NULL)
        lines.push_back({line.pos, line.text, line.cut});
    text_reader_close(&reader);
    return lines;
}

size_t slot_of(uint32_t block, uint32_t offset, uint32_t base)
{
    return ((block - base) * 2048 + offset) * 4;
}

TEST(ReadIndexEntry, ParsesTheLineAndReadsTheTitleAtItsSlot)
{
    test::TempDir dir;
    std::string titles = title_file({{slot_of(0x1A2, 0x3F0, 0x1A0), "見出し"}});
    auto entries = read_entries("000001A3|0000|000001A2|03F0|KEY|\n", titles, 0x1A0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].body_pos.block, 0x1A3u);
    EXPECT_EQ(entries[0].body_pos.offset, 0u);
    EXPECT_EQ(entries[0].heading_pos.block, 0x1A2u);
    EXPECT_EQ(entries[0].heading_pos.offset, 0x3F0u);
    EXPECT_EQ(entries[0].key, "KEY");
    EXPECT_EQ(entries[0].title, "見出し");
}

TEST(ReadIndexEntry, EqualPositionsGiveAnEmptyTitleWithoutARead)
{
    test::TempDir dir;
    // Slot 0 holds a title, and 1A0:0 would read it: the equal positions
    // must not.
    std::string titles = title_file({{0, "X"}});
    auto entries = read_entries("000001A0|0000|000001A0|0000|あい|\n", titles, 0x1A0);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].key, "あい");
    EXPECT_EQ(entries[0].title, "");
}

TEST(ReadIndexEntry, UnreadableTitlesAndBadLinesDoNotEndTheStream)
{
    test::TempDir dir;
    std::string titles = title_file({{slot_of(0x10, 0x20, 0x10), "題"}});
    std::string index =
        "00000010|0000|00000100|0000|past-end|\n"  // slot beyond the file
        "00000010|0010|0000000F|0000|before-base|\n"  // slot before the start
        "not an index line\n"
        "00000011|0000|00000010|0020|ok|\n";
    auto entries = read_entries(index, titles, 0x10);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].key, "past-end");
    EXPECT_EQ(entries[0].title, "");
    EXPECT_EQ(entries[1].key, "before-base");
    EXPECT_EQ(entries[1].title, "");
    EXPECT_EQ(entries[2].key, "ok");
    EXPECT_EQ(entries[2].title, "題");
}

// A read of either file that fails ends the entries, and the reader
// that met it says so (a directory opens on POSIX and fails its reads).
TEST(ReadIndexEntry, AReadErrorEndsTheEntriesAsAFailure)
{
    test::TempDir dir;
    write_file("index.dat", "00000010|0000|00000010|0000|same|\n"
                            "00000011|0000|00000010|0020|titled|\n");
    mkdir("directory", 0755);
    struct Case {
        const char* index;
        const char* titles;
        size_t entries;  // read before the failure
    } cases[] = {
        {"directory", "index.dat", 0},
        {"index.dat", "directory", 1},  // the first needs no title
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TextReader index;
        ASSERT_EQ(text_reader_open(&index, c.index), 0);
        TitleReader titles;
        ASSERT_EQ(title_reader_open(&titles, c.titles), 0);
        IndexEntry entry;
        size_t read = 0;
        while (read_index_entry(&index, &titles, 0x10, &entry) != NULL)
            read++;
        EXPECT_EQ(read, c.entries);
        EXPECT_EQ(index.failed, c.entries == 0);
        EXPECT_EQ(titles.failed, c.entries > 0);
        title_reader_close(&titles);
        text_reader_close(&index);
    }
}

TEST(ReadIndexEntry, KeyEndsAtABarThatLeadsACharacter)
{
    test::TempDir dir;
    // ポ is 0x83 0x7C: its trail byte is the bar and does not end the key.
    auto entries = read_entries("00000001|0000|00000001|0000|ポイ|x|\n"
                                "00000002|0000|00000002|0000|\n",
                                "", 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, "ポイ");
    EXPECT_EQ(entries[1].key, "") << "a line that ends before the key column";
}

TEST(ReadIndexEntry, OverLongKeyAndUnendedTitleAreCutAtCharacters)
{
    test::TempDir dir;
    std::string kana;
    for (int i = 0; i < 200; i++)
        kana += "あ";  // 400 bytes
    // The slot's 256 bytes hold no NUL: a later heading wrote over it.
    std::string titles = kana.substr(0, 256) + "x";
    std::string index = "00000001|0000|00000000|0000|" + kana + "|\n"
                        "00000002|0000|00000000|0010|short|\n";
    auto entries = read_entries(index, titles, 0);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].key, kana.substr(0, 254));
    EXPECT_EQ(entries[0].title, kana.substr(0, 254));
    // The file ends inside the second slot's text, without a NUL.
    EXPECT_EQ(entries[1].title, titles.substr(0x10 * 4));
}

// The four positions read as "%lx|%x|%lx|%x" reads them, each cast to 32
// bits; the key always from column 28.
TEST(ReadIndexEntry, PositionsAsScanfReadsThem)
{
    test::TempDir dir;
    struct Case {
        const char* line;
        bool read;
        uint32_t value[4];
    } cases[] = {
        {"000001A3|0000|000001A2|03F0|KEY|", true, {0x1A3, 0, 0x1A2, 0x3F0}},
        {"000001a3|0000|000001a2|03f0|KEY|", true, {0x1A3, 0, 0x1A2, 0x3F0}},
        {"1a3|0|1A2|3f0|", true, {0x1A3, 0, 0x1A2, 0x3F0}},
        {" 1A3|\t+0|0x1A2|03F0x|", true, {0x1A3, 0, 0x1A2, 0x3F0}},
        {"000001A3|0000|000001A2|03F0", true, {0x1A3, 0, 0x1A2, 0x3F0}},
        {"-1|0|100000001|0|", true, {0xFFFFFFFF, 0, 1, 0}},
        {"000001A3|0000|000001A2", false, {}},
        {"000001A3 |0000|000001A2|03F0|", false, {}},
        {"|0|0|0|", false, {}},
        {"0|0|0|g|", false, {}},
    };
    for (const Case& c : cases) {
        auto entries = read_entries(std::string(c.line) + "\n", "", 0);
        if (!c.read) {
            EXPECT_EQ(entries.size(), 0u) << c.line;
            continue;
        }
        ASSERT_EQ(entries.size(), 1u) << c.line;
        const EntryText& e = entries[0];
        uint32_t got[4] = {e.body_pos.block, e.body_pos.offset, e.heading_pos.block,
                           e.heading_pos.offset};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(got[i], c.value[i]) << c.line << " field " << i;
    }
    auto keyed = read_entries("000001A3|0000|000001A2|03F0|KEY|\n", "", 0);
    ASSERT_EQ(keyed.size(), 1u);
    EXPECT_EQ(keyed[0].key, "KEY");
}

// Titles through the read window of a title file of some hundred KiB: in
// file order (the window grows), backwards, out of order, across window
// ends, the last slot cut by the end of the file and slots beyond it.
TEST(ReadIndexEntry, TitlesInAnyOrderAsFromTheirSlots)
{
    test::TempDir dir;
    std::vector<std::pair<size_t, std::string>> slots;
    for (size_t i = 0; i < 800; i++)
        slots.push_back({i * 997, "題" + std::to_string(i)});
    std::string titles = title_file(slots);
    titles.pop_back();  // the last slot loses its NUL: the file ends in its text

    std::vector<size_t> order;
    for (size_t i = 0; i < 800; i++)
        order.push_back(i);
    for (size_t i = 799; i > 700; i -= 3)
        order.push_back(i);
    for (size_t i = 0; i < 800; i += 1 + (i * 7) % 131)
        order.push_back((i * 389) % 800);
    order.push_back(5);
    order.push_back(799);

    std::string index;
    std::vector<std::string> expected;
    for (size_t i : order) {
        // Heading offsets count body bytes: four title bytes each.
        size_t at = i * 997;
        if (at % 4 != 0)
            continue;
        char line[64];
        snprintf(line, sizeof line, "00000100|0000|%08X|%04X|k|\n", (unsigned)(at / 4 / 2048),
                 (unsigned)(at / 4 % 2048));
        index += line;
        expected.push_back(slots[i].second);
    }
    index += "00000200|0000|00000100|0000|beyond|\n";
    expected.push_back("");
    auto entries = read_entries(index, titles, 0);
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(entries[i].title, expected[i]) << "entry " << i;
}

TEST(ReadBodyLine, PositionsAndText)
{
    test::TempDir dir;
    auto lines = read_lines("[1A2:800]本文\n"
                            "no position\n"
                            "[1a2:3f0]text\r\n"
                            "[10:20]]a\rb\n"
                            "[5:6]\n");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].pos.block, 0x1A3u);
    EXPECT_EQ(lines[0].pos.offset, 0u);
    EXPECT_EQ(lines[0].text, "本文");
    EXPECT_EQ(lines[1].pos.block, 0u);
    EXPECT_EQ(lines[1].pos.offset, 0u);
    EXPECT_EQ(lines[1].text, "本文") << "a line without position leaves the text as it was";
    EXPECT_EQ(lines[2].pos.block, 0x1A2u);
    EXPECT_EQ(lines[2].pos.offset, 0x3F0u);
    EXPECT_EQ(lines[2].text, "text");
    EXPECT_EQ(lines[3].text, "]a") << "the text begins after the first bracket, ends at CR";
    EXPECT_EQ(lines[4].text, "");
    for (const LineText& line : lines)
        EXPECT_FALSE(line.cut);
}

// The numbers of a body position are read as those of index and heading
// lines: every blank of "%x" before a number (a CR inside a line too),
// a sign, "0x"; a line without them has no position.
TEST(ReadBodyLine, PositionsReadAsTheIndexReadersReadThem)
{
    test::TempDir dir;
    struct Case {
        const char* line;
        bool has_pos;
        uint32_t block;
        uint32_t offset;
    } cases[] = {
        {"[\r1:2]い", true, 1, 2},
        {"[ \t\v\f1A:\r\f3f]い", true, 0x1A, 0x3F},
        {"[0x1A:+2]い", true, 0x1A, 2},
        {"[-1:0]い", true, 0xFFFFFFFF, 0},
        {"[1:\r]い", false, 0, 0},
        {"[:2]い", false, 0, 0},
        {"[1 :2]い", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto lines = read_lines(std::string(c.line) + "\n");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].pos.block, c.block);
        EXPECT_EQ(lines[0].pos.offset, c.offset);
        EXPECT_EQ(lines[0].text, c.has_pos ? "い" : "before");
    }
}

TEST(ReadBodyLine, LongestLineComesBackWholeLongerOneIsCut)
{
    test::TempDir dir;
    std::string prefix = "[1:0]";
    std::string whole = prefix + std::string(BODY_LINE_MAX - prefix.size(), 'a');
    // One byte over, and a two-byte character across the read limit.
    std::string over = prefix + std::string(BODY_LINE_MAX - prefix.size() - 1, 'b') + "あ";
    auto lines = read_lines(whole + "\n" + whole + "\r\n" + over + "tail\n[2:0]next\n" + whole);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, whole.substr(prefix.size()));
    EXPECT_FALSE(lines[0].cut);
    EXPECT_EQ(lines[1].text, whole.substr(prefix.size()));
    EXPECT_FALSE(lines[1].cut);
    EXPECT_EQ(lines[2].text, std::string(BODY_LINE_MAX - prefix.size() - 1, 'b'));
    EXPECT_TRUE(lines[2].cut);
    EXPECT_EQ(lines[3].pos.block, 2u) << "the rest of the cut line does not come back";
    EXPECT_EQ(lines[3].text, "next");
    EXPECT_EQ(lines[4].text, whole.substr(prefix.size())) << "at the end of the file";
    EXPECT_FALSE(lines[4].cut);
}

TEST(CompareEntryPosition, LeadingControlGroupsCountTowardsTheLineStart)
{
    const std::string arg = "<0002>";
    struct Case {
        TextPos entry;
        TextPos line;
        std::string text;
        int expected;
    } cases[] = {
        {{0x1A3, 0}, {0x1A3, 0}, "本文", 0},
        {{0x1A2, 0x7FF}, {0x1A3, 0}, "本文", -1},
        {{0x1A3, 4}, {0x1A3, 0}, "本文", 1},
        {{0x1A3, 4}, {0x1A3, 0}, "<1F09>" + arg + "本文", 0},
        {{0x1A3, 2}, {0x1A3, 0}, "<1F09>" + arg + "本文", 0},  // the walk passes it
        {{0x1A3, 8}, {0x1A3, 0}, "<1F09>" + arg + "<1F09>" + arg + "本文", 0},
        {{0x1A3, 6}, {0x1A3, 0}, "<1F41>" + arg + "<1F61>", 0},
        {{0x1A3, 6}, {0x1A3, 0}, "<1F41>" + arg + "あ<1F61>", 1},
        {{0x1A3, 14}, {0x1A3, 0}, "<1F09>" + arg + "<1F09>" + arg + "<1F41>" + arg + "<1F61>", 0},
        {{0x1A3, 2}, {0x1A3, 0}, "<1F61>", 0},
        {{0x1A3, 4}, {0x1A3, 0}, "<1F61><1F61>", 1},  // one heading end at most
        {{0x1A3, 8}, {0x1A3, 0}, "<1F41>" + arg + "<1F09>" + arg, 1},  // indent after heading
        {{0x1A3, 4}, {0x1A3, 0}, "<1F09><00", 1},  // argument cut by the line end
        {{0x1A3, 4}, {0x1A3, 0}, "<1F41>", 1},
        {{0x1A4, 0}, {0x1A3, 0x7FE}, "<1F61>", 0},  // across the block end
    };
    static BodyLine line;
    line.text = line.buffers[0];
    for (const Case& c : cases) {
        IndexEntry entry = {};
        entry.body_pos = c.entry;
        line.pos = c.line;
        snprintf(line.text, sizeof line.buffers[0], "%s", c.text.c_str());
        EXPECT_EQ(compare_entry_position(&entry, &line), c.expected)
            << std::hex << c.entry.block << ":" << c.entry.offset << " " << c.text;
        LineSpan span;
        find_line_span(&line, &span);
        EXPECT_EQ(compare_entry_span(&entry, &span), c.expected)
            << std::hex << c.entry.block << ":" << c.entry.offset << " " << c.text;
    }
}

// The span found once gives what the walk gives, for entries all around
// lines with leading groups, also where positions wrap past 2^32.
TEST(CompareEntryPosition, SpanAgreesWithTheWalk)
{
    const std::string arg = "<0002>";
    const std::string texts[] = {
        "本文", "", "<1F09>" + arg + "<1F09>" + arg + "<1F41>" + arg + "<1F61>本文",
        "<1F41>" + arg + "あ<1F61>", "<1F61><1F61>", "<1F09><00",
    };
    const uint32_t starts[] = {0x1A3 * 2048u, 0xFFFFFFFFu - 20, 0xFFFFFFFFu - 3, 0xFFFFFFFFu};
    static BodyLine line;
    line.text = line.buffers[0];
    for (const std::string& text : texts) {
        for (uint32_t start : starts) {
            line.pos = {start / 2048, start % 2048};
            snprintf(line.text, sizeof line.buffers[0], "%s", text.c_str());
            LineSpan span;
            find_line_span(&line, &span);
            for (uint32_t delta = 0; delta < 40; delta++) {
                for (uint32_t at : {start + delta, start - delta}) {
                    IndexEntry entry = {};
                    entry.body_pos = {at / 2048, at % 2048};
                    EXPECT_EQ(compare_entry_span(&entry, &span),
                              compare_entry_position(&entry, &line))
                        << std::hex << start << " " << at << " " << text;
                }
            }
        }
    }
}

TEST(CompareEntryPosition, EntryInsideALineMatchesNoLine)
{
    IndexEntry entry = {};
    entry.body_pos = {0x20, 0x10};
    static BodyLine line;
    line.text = line.buffers[0];
    line.pos = {0x20, 0x08};
    strcpy(line.text, "あいうえおかきくけこ");
    EXPECT_EQ(compare_entry_position(&entry, &line), 1);
    line.pos = {0x20, 0x1C};
    EXPECT_EQ(compare_entry_position(&entry, &line), -1);
}

}  // namespace
