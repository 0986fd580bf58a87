// The dumper's parsers over byte buffers: text units and their markup,
// the body and heading dumps, index pages, gaiji rows and the starter
// settings. String literals are Shift_JIS, like the dumps.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dump/book_place.h"
#include "dump/dump_output.h"
#include "dump/gaiji_dump.h"
#include "dump/index_pages.h"
#include "dump/starter_ini.h"
#include "dump/text_stream.h"
#include "html/body_markup.h"
#include "sjis/jis.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// What a writer puts into a DumpOutput.
std::string captured(const std::function<void(DumpOutput*)>& write)
{
    // One DumpOutput serves every call, restarted on a new temporary file each time. A write
    // callback must therefore not call captured itself, as the inner call would restart the object
    // that the outer one is still writing to.
    static DumpOutput out;
    FILE* file = tmpfile();
    dump_output_start(&out, file);
    write(&out);
    // What the DumpOutput still holds has to reach the file before it is read back. The rewind
    // below is needed too: C requires repositioning between writing to a stream and reading from
    // it.
    dump_output_flush(&out);
    std::string text;
    rewind(file);
    char piece[4096];
    size_t got;
    while ((got = fread(piece, 1, sizeof piece, file)) > 0)
        text.append(piece, got);
    fclose(file);
    return text;
}

std::string markup(const Bytes& unit)
{
    char out[UNIT_MARKUP_MAX];
    // The string is built from the returned length, so the buffer needs no terminator. The order
    // of the two arguments does not matter, since the constructor reads out after
    // write_unit_markup has filled it.
    return std::string(out, write_unit_markup(unit.data(), unit.size(), out));
}

// The body dump of bytes at position pos, fed pieces of at most step
// bytes, and what it counted.
struct BodyOut {
    std::string text;
    long long lines = 0;
    // splits counts the lines cut because they were too long, and forced counts those cuts that
    // fell inside a span. A forced cut is in both counts, and first[0] is the book position where
    // the first one was made.
    Places splits = {}, forced = {};
};

BodyOut dump_body(const Bytes& bytes, unsigned long long pos, size_t step)
{
    // The counts are copied out of the BodyDump inside the callback, because the BodyDump lives
    // only there. They are read after body_dump_end, when the last line is finished.
    BodyOut result;
    result.text = captured([&](DumpOutput* out) {
        BodyDump body;
        // ASSERT_EQ returns from the lambda alone, which is why the lambda must return void. If
        // the start fails, the test is marked as failed and the caller goes on with an empty text
        // and zero counts.
        ASSERT_EQ(body_dump_start(&body, out), 0);
        Bytes held;
        unsigned long long at = pos;  // position of held[0]
        for (size_t next = 0; next < bytes.size();) {
            size_t piece = std::min(step, bytes.size() - next);
            held.insert(held.end(), bytes.begin() + next, bytes.begin() + next + piece);
            next += piece;
            // The feed may take fewer bytes than it is given: a unit cut by the end of a piece
            // stays in held and is offered again with the bytes that follow. The last argument
            // tells it that nothing more will come, so that it does not wait for the rest of a cut
            // unit. With empty input the loop body does not run and there is no feed.
            size_t taken = body_dump_feed(&body, held.data(), held.size(), at, next == bytes.size());
            held.erase(held.begin(), held.begin() + taken);
            // held[0] has moved on by what was erased, so the position must move by the same
            // amount, or the line positions in the dump would be wrong for small pieces.
            at += taken;
        }
        body_dump_end(&body);
        result.lines = body.lines;
        result.splits = body.splits;
        result.forced = body.forced;
    });
    return result;
}

std::string body_of(const Bytes& bytes, unsigned long long pos, size_t step)
{
    return dump_body(bytes, pos, step).text;
}

TEST(Jis, ConvertsRowsAndCellsToShiftJis)
{
    struct Case { unsigned char row, cell; const char* sjis; };
    // The cases sit at the jumps of the conversion. Cell 40 of row 21 gives 81 5F, but cell 60
    // gives 81 80, because the second byte skips 7F. Row 5F is the first whose lead byte passes 9F
    // and goes on at E0, and the even row 74 takes its second bytes from the upper half: 26 + 7E =
    // A4.
    const Case cases[] = {
        {0x21, 0x21, "　"}, {0x24, 0x22, "あ"}, {0x30, 0x21, "亜"}, {0x21, 0x40, "＼"},
        {0x21, 0x60, "÷"}, {0x25, 0x3E, "ゾ"}, {0x5F, 0x21, "\xE0\x40"}, {0x74, 0x26, "\xEA\xA4"},
    };
    for (const Case& c : cases) {
        char out[2];
        jis_to_sjis(c.row, c.cell, out);
        EXPECT_EQ(std::string(out, 2), c.sjis) << std::hex << (int)c.row << " " << (int)c.cell;
    }
    char text[64];
    // 8E introduces a half-width katakana, which becomes the single byte B1 in Shift_JIS. FF
    // starts no EUC character and comes out as a question mark.
    euc_to_sjis("\xA5\xC6\xA5\xB9\xA5\xC8 1\x8E\xB1\xFF", text, sizeof text);
    EXPECT_STREQ(text, "テスト 1\xB1?");
    // Three bytes hold one two-byte character and the terminator. The second character is left out
    // whole, not cut in half.
    euc_to_sjis("\xA5\xC6\xA5\xB9", text, 3);  // room for one character
    EXPECT_STREQ(text, "テ");
}

// A control sequence of length bytes: 1F, code, zero arguments.
Bytes control(unsigned char code, size_t length)
{
    // length must be at least 2, since the first two bytes are set without a check.
    Bytes bytes(length, 0);
    bytes[0] = 0x1F;
    bytes[1] = code;
    return bytes;
}

TEST(TextUnits, ControlSequencesHaveTheirLengths)
{
    struct Case { Bytes bytes; size_t length; };
    // A length of 0 means that the bytes do not yet make a whole unit. Some codes need a look at
    // what follows: 1F 42 takes two argument bytes when they are 00 01, but is two bytes long
    // before 22 2A, which is already text. 1F 4B has eight bytes, or ten when 1F 6B comes straight
    // after them.
    const Case cases[] = {
        {{0x30, 0x21}, 2},
        {{0xA1, 0x21}, 2},
        {{0x1F, 0x0A}, 2},
        {{0x1F, 0x09, 0x00, 0x02}, 4},
        {{0x1F, 0x41, 0x01, 0x00}, 4},
        {{0x1F, 0xE0, 0x00, 0x01}, 4},
        {{0x1F, 0x42, 0x00, 0x01}, 4},
        {{0x1F, 0x42, 0x22, 0x2A}, 2},
        {{0x1F, 0x45, 0x1F, 0x65}, 2},
        {{0x1F, 0x45, 0x00, 0x01}, 4},
        {{0x1F, 0x4B, 0, 0, 0, 0, 0, 0, 0x1F, 0x6B}, 10},
        {{0x1F, 0x4B, 0, 0, 0, 0, 0, 0, 0x30, 0x21}, 8},
        {{0x1F, 0x62, 0, 0, 0, 2, 0, 2}, 8},
        {{0x1F, 0x1F, 0x00, 0x00}, 4},
        {control(0x39, 46), 46},
        {control(0x4F, 34), 34},
        {{0x1F, 0x39, 0x00}, 0},   // 46 bytes needed
        {{0x1F, 0x4B, 0, 0, 0, 0, 0, 0}, 0},  // needs ten to tell
        {{0x1F}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text_unit_length(c.bytes.data(), c.bytes.size()), c.length)
            << std::hex << (int)c.bytes[0] << " " << (c.bytes.size() > 1 ? (int)c.bytes[1] : 0);
    }
}

TEST(TextUnits, MarkupOfCharactersTagsAndPositions)
{
    EXPECT_EQ(markup({0x30, 0x21}), "亜");
    EXPECT_EQ(markup({0xA1, 0x21}), "<A121>");
    EXPECT_EQ(markup({0x00, 0x00}), "<0000>");
    EXPECT_EQ(markup({0x1F, 0x09, 0x00, 0x02}), "<1F09><0002>");
    // BCD: page 123, offset 45, written in hex.
    EXPECT_EQ(markup({0x1F, 0x62, 0x00, 0x00, 0x01, 0x23, 0x00, 0x45}), "<1F62>[7b:2d]");
    // The BCD offset 20 47 is decimal 2047, 7ff in hex, the last offset in a page of 2048 bytes.
    EXPECT_EQ(markup({0x1F, 0x64, 0x00, 0x00, 0x00, 0x02, 0x20, 0x47}), "<1F64>[2:7ff]");
    // The bytes are taken in pairs: a kana, a pair with the high bit set that is written as its
    // code, and a control code as its tag. The single 24 left at the end makes no pair and is
    // dropped.
    Bytes key = {0x24, 0x22, 0xB0, 0x21, 0x1F, 0x04, 0x24};
    char out[32];
    EXPECT_EQ(std::string(out, write_plain_markup(key.data(), key.size(), out)),
              "あ<B021><1F04>");
}

// A small text: the lead-in markers, an entry with a heading and a link,
// the end marker and its padding.
const Bytes BODY = {
    0x1F, 0x02,                                                        // 2:0
    0x1F, 0x09, 0x00, 0x01, 0x1F, 0x41, 0x01, 0x00, 0x24, 0x22, 0x1F, 0x61, 0x1F, 0x0A,  // 2:2
    0x24, 0x24, 0x00, 0x00, 0x1F, 0x42, 0x24, 0x26, 0x1F, 0x62,       // 2:10
    0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x1F, 0x0A,
    0x1F, 0x03,                                                        // 2:22
    0x00, 0x00, 0x00, 0x00,
    0x1F, 0x02, 0x24, 0x28,                                            // 2:28
};

TEST(BodyDump, OneLinePerPieceOfTextWithItsPosition)
{
    // Position 2048 shows as [2:0] because pages count from 1. 1F 02 and 1F 03 get lines of their
    // own. The zero bytes after 1F 03 leave no output but still count in the position: 22 + 2 + 4
    // = 28 in hex. Zeros inside an entry are text and stay as <0000>.
    std::string expected =
        "[2:0]<1F02>\n"
        "[2:2]<1F09><0001><1F41><0100>あ<1F61><1F0A>\n"
        "[2:10]い<0000><1F42>う<1F62>[2:2]<1F0A>\n"
        "[2:22]<1F03>\n"
        "[2:28]<1F02>\n"
        "[2:2a]え\n";
    EXPECT_EQ(body_of(BODY, 2048, BODY.size()), expected);
    // Cut anywhere, the stream dumps the same.
    for (size_t step = 1; step < 12; step++)
        EXPECT_EQ(body_of(BODY, 2048, step), expected) << "pieces of " << step;
}

TEST(BodyDump, CutUnitAtTheEnd)
{
    // 1F 39 needs 46 bytes and five are left. As no more will come, they are written in plain
    // pairs, the odd 07 is dropped, and the line still gets its line end.
    EXPECT_EQ(body_of({0x24, 0x22, 0x1F, 0x39, 0x00, 0x01, 0x07}, 0, 64),
              "[1:0]あ<1F39><0001>\n");
}

// ---- Streams made up for the narrow stretches and the long lines ----

void add(Bytes* bytes, std::initializer_list<unsigned char> units)
{
    bytes->insert(bytes->end(), units);
}

// count kanji 亜 (30 21).
void add_kanji(Bytes* bytes, size_t count)
{
    for (size_t i = 0; i < count; i++)
        add(bytes, {0x30, 0x21});
}

// A link with count kanji of text to page 2, offset 2.
void add_link(Bytes* bytes, size_t count)
{
    // The link has 2 + 2 * count + 8 book bytes. In the dump it has 6 + 2 * count + 6 + 5
    // characters, the last five being "[2:2]", so 200 kanji make 417.
    add(bytes, {0x1F, 0x42});
    add_kanji(bytes, count);
    add(bytes, {0x1F, 0x62, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02});
}

// The lines of a dump: position and text.
struct DumpLine {
    unsigned long long pos;
    std::string text;
};

std::vector<DumpLine> lines_of(const std::string& dump)
{
    std::vector<DumpLine> lines;
    size_t start = 0;
    while (start < dump.size()) {
        size_t end = dump.find('\n', start);
        EXPECT_NE(end, std::string::npos);
        // The line end counts towards the limit, hence the 1 added here. Every test that goes
        // through lines_of checks the line length this way.
        EXPECT_LE(end + 1 - start, (size_t)BODY_READ_LIMIT) << "line at " << start;
        // The first bracket closed after the line start belongs to the position; those of link
        // targets come later and stay in the text.
        size_t close = dump.find(']', start);
        unsigned long page = 0, offset = 0;
        EXPECT_EQ(sscanf(dump.c_str() + start, "[%lx:%lx]", &page, &offset), 2);
        // This undoes the page and offset notation: [2:10] is (2 - 1) * 2048 + 16 = 2064.
        lines.push_back({(page - 1) * 2048 + offset, dump.substr(close + 1, end - close - 1)});
        start = end + 1;
    }
    return lines;
}

// Book bytes of dump markup: 2 for a character or tag, 6 for a target.
size_t book_bytes(const std::string& markup)
{
    size_t length = 0;
    // The walk goes character by character because the second byte of a Shift_JIS character can
    // have the code of a bracket. For example, "<1F42>亜<1F62>[2:2]" gives 2 + 2 + 2 + 6 = 12, the
    // size of a link with one kanji. Narrow tags that the dumper added are counted like the book's
    // own, which a caller has to allow for.
    for (size_t i = 0; i < markup.size();) {
        if (markup[i] == '[') {
            i = markup.find(']', i) + 1;
            length += 6;
        } else {
            i += markup[i] == '<' ? 6 : 2;
            length += 2;
        }
    }
    return length;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// An open stretch is closed just before the line end and opened again only before the next line's
// first character, after its indent or heading tag. So an empty line gets no tags, nor does a line
// that begins with the book's own 1F 05. 1F 03 ends the stretch for good, and the text after it is
// not narrow. The positions count book bytes, not added tags: the second line of the first case is
// at 2 + 2 + 2 + 2 = 8.
TEST(BodyDump, NarrowStretchOverALineEndIsClosedAndOpenedAgain)
{
    // ａ ｂ (23 61, 23 62) and ｃ (23 63) stand for the Latin letters of
    // narrow stretches.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* dump;
    } cases[] = {
        {"after the indent of the next line",
         {0x1F, 0x04, 0x23, 0x61, 0x23, 0x62, 0x1F, 0x0A, 0x1F, 0x09, 0x00, 0x02, 0x23, 0x63,
          0x1F, 0x05, 0x1F, 0x0A},
         "[2:0]<1F04>ａｂ<1F05><1F0A>\n[2:8]<1F09><0002><1F04>ｃ<1F05><1F0A>\n"},
        {"after a heading tag, before the heading",
         {0x1F, 0x04, 0x23, 0x61, 0x1F, 0x0A, 0x1F, 0x41, 0x01, 0x00, 0x23, 0x63, 0x1F, 0x61,
          0x1F, 0x0A},
         "[2:0]<1F04>ａ<1F05><1F0A>\n[2:6]<1F41><0100><1F04>ｃ<1F61><1F05><1F0A>\n"},
        {"a line that closes it itself",
         {0x1F, 0x04, 0x23, 0x61, 0x1F, 0x0A, 0x1F, 0x05, 0x23, 0x63, 0x1F, 0x0A},
         "[2:0]<1F04>ａ<1F05><1F0A>\n[2:6]<1F05>ｃ<1F0A>\n"},
        {"over an empty line",
         {0x1F, 0x04, 0x23, 0x61, 0x1F, 0x0A, 0x1F, 0x0A, 0x23, 0x63, 0x1F, 0x05, 0x1F, 0x0A},
         "[2:0]<1F04>ａ<1F05><1F0A>\n[2:6]<1F0A>\n[2:8]<1F04>ｃ<1F05><1F0A>\n"},
        {"up to the end of the text",
         {0x1F, 0x04, 0x23, 0x61, 0x1F, 0x0A, 0x23, 0x63, 0x1F, 0x03, 0x1F, 0x02, 0x23, 0x61},
         "[2:0]<1F04>ａ<1F05><1F0A>\n[2:6]<1F04>ｃ<1F05>\n[2:8]<1F03>\n[2:a]<1F02>\n[2:c]ａ\n"},
        {"closed within its line",
         {0x1F, 0x04, 0x23, 0x61, 0x1F, 0x05, 0x1F, 0x0A, 0x23, 0x63, 0x1F, 0x0A},
         "[2:0]<1F04>ａ<1F05><1F0A>\n[2:8]ｃ<1F0A>\n"},
    };
    for (const Case& c : cases) {
        for (size_t step : {c.bytes.size(), (size_t)1, (size_t)3})
            EXPECT_EQ(body_of(c.bytes, 2048, step), c.dump) << c.what << ", pieces of " << step;
    }
}

TEST(BodyDump, LinesDictbakeReadsWholeAreNeverSplit)
{
    // A line of kanji from [2:0] or [2:10]: its position, the kanji,
    // "<1F0A>" and the line end, 65,534 bytes at most.
    for (size_t bytes : {59999, 60001, 65534, 65535, 80000}) {
        // Kanji add two bytes each, so the position decides whether the total is even or odd:
        // "[2:0]" has 5 characters and "[2:10]" has 6. With 7 more for "<1F0A>" and the line end,
        // 65534 and 65535 both come to 32761 kanji, and the longer position alone takes the second
        // over the limit.
        unsigned long long pos = bytes % 2 == 0 ? 2048 : 2048 + 16;
        size_t position = bytes % 2 == 0 ? 5 : 6;
        Bytes text;
        add_kanji(&text, (bytes - position - 7) / 2);
        add(&text, {0x1F, 0x0A});
        BodyOut out = dump_body(text, pos, 4096);
        std::vector<DumpLine> lines = lines_of(out.text);
        size_t expected = bytes <= BODY_READ_LIMIT ? 1 : 2;
        EXPECT_EQ(lines.size(), expected) << bytes;
        EXPECT_EQ(out.splits.count, (long long)expected - 1) << bytes;
        // Joined again, the parts must be the kanji and "<1F0A>" and nothing else. A split adds a
        // line end and a position, which lines_of has already taken off.
        EXPECT_EQ(lines[0].text.size() + (expected == 1 ? 0 : lines[1].text.size()),
                  bytes - position - 1)
            << bytes;
    }
}

// A line is split as late as it can be outside its spans, each part has
// the position of its first unit, and nothing is lost or added.
TEST(BodyDump, LongLinesSplitOutsideEverySpan)
{
    Bytes text;
    struct Piece {
        std::initializer_list<unsigned char> start, end;
    };
    const Piece spans[] = {
        {{0x1F, 0x06}, {0x1F, 0x07}},              // subscript
        {{0x1F, 0x0E}, {0x1F, 0x0F}},              // superscript
        {{0x1F, 0xE0, 0x00, 0x01}, {0x1F, 0xE1}},  // emphasis
        {{0x1F, 0x10}, {0x1F, 0x11}},              // no-break
        {{0x1F, 0x4A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0x1F, 0x6A}},  // sound
    };
    // Spans of 400 bytes every 1,000 bytes, and links, over 200,000 bytes.
    for (int block = 0; block < 200; block++) {
        add_kanji(&text, 300);
        // Every third block has a link and the others take the span kinds in turn. As 3 and 5 have
        // no common factor, each kind of span still comes up among the 200 blocks.
        if (block % 3 == 0) {
            add_link(&text, 200);
        } else {
            const Piece& span = spans[block % 5];
            add(&text, span.start);
            add_kanji(&text, 200);
            add(&text, span.end);
        }
    }
    add(&text, {0x1F, 0x0A});
    for (size_t step : {(size_t)4096, (size_t)7}) {
        BodyOut out = dump_body(text, 2048, step);
        std::vector<DumpLine> lines = lines_of(out.text);
        // The kanji alone are 200 * 1,000 = 200,000 bytes, more than three lines of 65,534 can
        // hold.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(out.splits.count, (long long)lines.size() - 1);
        EXPECT_EQ(out.forced.count, 0);
        // expected runs along the book: each line must start where the book bytes of the lines
        // before it end. The check after the loop then shows that the last line reaches the end of
        // the text, so no unit was lost or written twice.
        unsigned long long expected = 2048;
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string& line = lines[i].text;
            EXPECT_EQ(lines[i].pos, expected) << "line " << i;
            expected += book_bytes(line);
            // Every span starts and ends on the line.
            EXPECT_EQ(count_of(line, "<1F42>"), count_of(line, "<1F62>")) << "line " << i;
            EXPECT_EQ(count_of(line, "<1F06>"), count_of(line, "<1F07>")) << "line " << i;
            EXPECT_EQ(count_of(line, "<1FE0>"), count_of(line, "<1FE1>")) << "line " << i;
            EXPECT_EQ(count_of(line, "<1F4A>"), count_of(line, "<1F6A>")) << "line " << i;
            EXPECT_EQ(count_of(line, "<1F0E>"), count_of(line, "<1F0F>")) << "line " << i;
            EXPECT_EQ(count_of(line, "<1F10>"), count_of(line, "<1F11>")) << "line " << i;
            // As late as it can: the span after it would not have fitted.
            if (i + 1 < lines.size()) {
                // line has neither its position nor its line end, so 10 and 1 make room for them.
                // 480 is more than a whole span takes: a link of 200 kanji has 417 characters.
                EXPECT_GT(line.size() + 10 + 1 + 480, (size_t)BODY_READ_LIMIT) << i;
            }
        }
        EXPECT_EQ(expected, 2048 + text.size());
        EXPECT_EQ(out.splits.first[0], lines[1].pos);
    }
}

TEST(BodyDump, SplitsKeepANarrowStretchNarrow)
{
    Bytes text = {0x1F, 0x04};
    for (int i = 0; i < 40000; i++)
        add(&text, {0x23, 0x61});
    add(&text, {0x1F, 0x05, 0x1F, 0x0A});
    std::vector<DumpLine> lines = lines_of(body_of(text, 2048, 4096));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text.substr(0, 6), "<1F04>");
    EXPECT_EQ(lines[0].text.substr(lines[0].text.size() - 6), "<1F05>");
    EXPECT_EQ(lines[1].text.substr(0, 6), "<1F04>");
    EXPECT_EQ(lines[1].text.substr(lines[1].text.size() - 12), "<1F05><1F0A>");
    // The added tags carry no book bytes.
    EXPECT_EQ(lines[1].pos, 2048 + book_bytes(lines[0].text) - 2);
}

// A line that dictbake reads whole but whose HTML would not fit its line
// buffer: each gaiji tag of 6 bytes becomes a reference of 8.
TEST(BodyDump, LinesWhoseHtmlWouldNotFitAreSplitToFit)
{
    // The 8,500 tags are 51,000 bytes and the 17 links 629 more, so the line is well under the
    // reading limit. As references the tags alone grow to 68,000 bytes. It is the size of the
    // HTML, not that of the dump line, that forces the split here.
    Bytes text;
    for (int i = 0; i < 8500; i++) {
        add(&text, {0xA1, 0x21});
        if (i % 500 == 499)
            add_link(&text, 10);
    }
    add(&text, {0x1F, 0x0A});
    BodyOut out = dump_body(text, 2048, 4096);
    std::vector<DumpLine> lines = lines_of(out.text);
    ASSERT_EQ(lines.size(), 2u) << "split once";
    EXPECT_EQ(out.splits.count, 1);
    EXPECT_EQ(out.forced.count, 0);
    std::vector<char> raw_heading(RAW_HEADING_SIZE), html(REST_HTML_SIZE);
    // Each part is converted with buffers of the sizes named here, so the test follows those
    // constants if they change.
    for (const DumpLine& line : lines)
        EXPECT_TRUE(body_line_converts_whole(line.text.c_str(), raw_heading.data(), html.data(), html.size()));
    // As late as it can: a link or reference more would not have fitted.
    EXPECT_GT(convert_body_markup_length(html.data(), html.size(), lines[0].text.c_str()),
              (size_t)REST_HTML_SIZE - 64);
}

// No place outside a span fits: the line is split inside it, at the last
// unit boundary that fits, and the dump counts it.
TEST(BodyDump, ASpanLongerThanALineIsSplitInsideAndCounted)
{
    // The link alone has more than 80,000 characters, so it cannot fit on a line wherever it
    // starts. The ten kanji before it make a first line of 20 bytes, split where a split is
    // allowed; that one counts in splits but not in forced.
    Bytes text;
    add_kanji(&text, 10);
    add_link(&text, 40000);
    add(&text, {0x1F, 0x0A});
    BodyOut out = dump_body(text, 2048, 4096);
    std::vector<DumpLine> lines = lines_of(out.text);
    // Before the link, where it may, then inside it, as late as it can.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text.size(), 20u);
    EXPECT_EQ(out.splits.count, 2);
    EXPECT_EQ(out.forced.count, 1);
    EXPECT_EQ(out.forced.first[0], lines[2].pos);
    // 8 and 1 stand for the position and the line end, and 2 for one more kanji, which would no
    // longer have fitted.
    EXPECT_GT(lines[1].text.size() + 8 + 1 + 2, (size_t)BODY_READ_LIMIT);
}

TEST(HeadingDump, RunsToItsLineEnd)
{
    struct Case { Bytes bytes; const char* line; };
    // The heading ends with its 1F 0A, which is written, or before 1F 03, which is not. Bytes
    // after that are ignored, and so is a cut unit at the end. Without any bytes there is still a
    // line with the position.
    const Case cases[] = {
        {{0x24, 0x22, 0x1F, 0x04, 0x23, 0x41, 0x1F, 0x05, 0x1F, 0x0A, 0x24, 0x24}, "[e:2]あ<1F04>Ａ<1F05><1F0A>\n"},
        {{0x24, 0x22, 0x1F, 0x03, 0x24, 0x24}, "[e:2]あ\n"},
        {{0x24, 0x22, 0x1F}, "[e:2]あ\n"},
        {{}, "[e:2]\n"},
    };
    for (const Case& c : cases) {
        // capped starts with the opposite of the expected value, here and below, so the test also
        // fails if dump_heading leaves it unset.
        bool capped = true;
        EXPECT_EQ(captured([&](DumpOutput* out) {
                      capped = dump_heading(c.bytes.data(), c.bytes.size(), 13 * 2048 + 2, out);
                  }),
                  c.line);
        EXPECT_FALSE(capped) << c.line;
    }
    // Over the limit the heading is capped and says so, also when only
    // its line end is left out.
    for (size_t characters : {2048, HEADING_MARKUP_LIMIT / 2}) {
        Bytes endless(characters * 2, 0x24);
        endless.insert(endless.end(), {0x1F, 0x0A});
        bool capped = false;
        std::string line = captured([&](DumpOutput* out) {
            capped = dump_heading(endless.data(), endless.size(), 0, out);
        });
        EXPECT_TRUE(capped) << characters;
        EXPECT_LE(line.size(), 1023u);
        EXPECT_EQ(line.back(), '\n');
    }
    // With two bytes fewer than the limit the line end is written in full, although its tag has
    // six. Together with the case above this fixes where the cap begins.
    Bytes fits(HEADING_MARKUP_LIMIT - 2, 0x24);  // its line end still fits
    fits.insert(fits.end(), {0x1F, 0x0A});
    bool capped = true;
    std::string line = captured([&](DumpOutput* out) {
        capped = dump_heading(fits.data(), fits.size(), 0, out);
    });
    EXPECT_FALSE(capped);
    EXPECT_EQ(line.substr(line.size() - 7), "<1F0A>\n");
}

// An index page: id, fixed key length, entries.
struct Page {
    Bytes bytes;
    // The page starts as zero bytes, and count goes into the header high byte first. Nothing
    // compares count with the entries added later, so a test can build a page whose header
    // promises more than it holds.
    Page(unsigned char id, unsigned char key_length, unsigned count) : bytes(BOOK_PAGE_SIZE, 0)
    {
        bytes[0] = id;
        bytes[1] = key_length;
        bytes[2] = (unsigned char)(count >> 8);
        bytes[3] = (unsigned char)count;
        at = 4;
    }
    Page& add(const Bytes& piece)
    {
        // Bytes past the end of the page are dropped, which leaves the last entry cut off and the
        // page at its fixed size.
        for (unsigned char b : piece)
            if (at < bytes.size())
                bytes[at++] = b;
        return *this;
    }
    size_t at;
};

// Positions in index entries are binary, unlike the BCD of links in the text: four bytes of page
// and two of offset, high byte first. 00 00 00 0E 00 16 is shown as [e:16].
const Bytes TEXT_2_2 = {0, 0, 0, 2, 0, 2};
const Bytes HEADING_E_16 = {0, 0, 0, 0x0E, 0, 0x16};

struct PageDump {
    int status;
    std::string text;
    IndexPageResult result;
    std::vector<unsigned long long> headings;
};

PageDump dump_page(const Page& page, unsigned long long number = 0x12)
{
    PageDump dump;
    dump.text = captured([&](DumpOutput* out) {
        // 11 and 15 (hex) bound the pages that an upper page may point at: the tests below have 12
        // and 15 accepted and 40 refused.
        dump.status = dump_index_page(page.bytes.data(), number, 0x11, 0x15, out, &dump.headings,
                                      &dump.result);
    });
    return dump;
}

TEST(IndexPages, LeafPagesWithOwnAndFixedKeyLengths)
{
    // With a key length of 0 in the header, each entry brings its own length byte before the key.
    // The number in brackets in the dump is the length of the key in bytes.
    Page own(0xC0, 0, 2);
    own.add({4, 0x24, 0x22, 0x24, 0x24}).add(TEXT_2_2).add(HEADING_E_16);
    own.add({2, 0xA1, 0x21}).add({0, 0, 0, 3, 0, 0}).add({0, 0, 0, 0x0E, 0, 0x2A});
    PageDump dump = dump_page(own);
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.text, "block#12\nID=C0\nあい[4]\t[2:2][e:16]\n<A121>[2]\t[3:0][e:2a]\n");
    EXPECT_EQ(dump.result.records, 2);
    EXPECT_EQ(dump.headings, (std::vector<unsigned long long>{13 * 2048 + 0x16, 13 * 2048 + 0x2A}));

    // A fixed length has no length byte in the entries. The key fills its six bytes with zeros,
    // which are cut off before it is measured, so it shows as [2].
    Page fixed(0xE0, 6, 1);  // padding is no part of the key
    fixed.add({0x24, 0x22, 0x00, 0x00, 0x00, 0x00}).add(TEXT_2_2).add(HEADING_E_16);
    EXPECT_EQ(dump_page(fixed).text, "block#12\nID=E0\nあ[2]\t[2:2][e:16]\n");
}

TEST(IndexPages, GroupedLeafPages)
{
    Page grouped(0xD0, 0, 3);
    // The entry with code 80 has two more bytes before its key and no positions after it. It
    // counts in the header's 3 and gets a line, but not in records, which comes to 2.
    grouped.add({0x80, 2, 0x00, 0x02, 0x24, 0x22});
    grouped.add({0xC0, 2, 0x24, 0x22}).add(TEXT_2_2).add(HEADING_E_16);
    grouped.add({0x00, 2, 0x24, 0x24}).add(TEXT_2_2).add(HEADING_E_16);
    PageDump dump = dump_page(grouped);
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.text, "block#12\nID=D0\n80:あ[2]\nC0:あ[2]\t[2:2][e:16]\n00:い[2]\t[2:2][e:16]\n");
    EXPECT_EQ(dump.result.records, 2);
}

TEST(IndexPages, UpperPagesGiveOnlyTheirHeader)
{
    Page upper(0x60, 4, 2);
    // Entries of an upper page are a key of the fixed length and a four-byte page number. They are
    // not printed but are still checked, as the page that points outside the index shows below.
    upper.add({0x24, 0x22, 0x24, 0x24, 0, 0, 0, 0x12}).add({0x24, 0x26, 0, 0, 0, 0, 0, 0x15});
    PageDump dump = dump_page(upper, 0x11);
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.text, "block#11\nID=60\n");
    EXPECT_TRUE(dump.headings.empty());
}

TEST(IndexPages, DamagedPagesKeepWhatCameBeforeTheFault)
{
    struct Case { Page page; const char* text; const char* fault; };
    Page overrun(0xC0, 0, 8);  // seven entries of 267 bytes fit, the eighth not
    std::string seven = "block#12\nID=C0\n";
    for (int i = 0; i < 8; i++) {
        // An entry has 1 + 254 + 12 = 267 bytes. After the header, seven end at 4 + 7 * 267 =
        // 1873, and the eighth would need to reach 2140 in a page of 2048.
        overrun.add({254});
        for (int j = 0; j < 127; j++)
            overrun.add({0x24, 0x22});
        overrun.add(TEXT_2_2).add(HEADING_E_16);
        if (i < 7) {
            for (int j = 0; j < 127; j++)
                seven += "あ";
            seven += "[254]\t[2:2][e:16]\n";
        }
    }
    // A zero length byte and twelve zero bytes of positions make entries of 13 bytes, so 157 fit
    // before the page ends. The case gives no expected text and checks just the status and the
    // fault.
    Page counted(0xA0, 0, 0xFFFF);  // zero bytes: empty keys until the page ends
    Page group(0xF0, 0, 1);
    group.add({0x40, 2, 0x24, 0x22});
    Page below(0x60, 2, 1);
    below.add({0x24, 0x22, 0, 0, 0, 0x40});
    // The first case keeps a pointer into seven, so that string must not change from here on.
    Case cases[] = {
        {overrun, seven.c_str(), "entry 8 runs past the end of the page"},
        {counted, NULL, "runs past the end of the page"},
        {group, "block#12\nID=F0\n", "entry 1 has an unknown group code"},
        {below, "block#12\nID=60\n", "entry 1 points at a page outside the index"},
    };
    for (const Case& c : cases) {
        PageDump dump = dump_page(c.page);
        EXPECT_EQ(dump.status, -1) << c.fault;
        if (c.text != NULL) {
            EXPECT_EQ(dump.text, c.text);
        }
        EXPECT_NE(strstr(dump.result.fault, c.fault), nullptr) << dump.result.fault;
    }
}

TEST(GaijiDump, RowsOfDots)
{
    // Each row takes two bytes at width 16 and one at width 8, with the highest bit as the
    // leftmost dot. 80 01 sets the two outer dots, FF 00 the left half. The remaining bytes are
    // zero and give rows of blanks at full width.
    unsigned char wide[32] = {0x80, 0x01, 0xFF, 0x00};
    unsigned char narrow[16] = {0x81, 0x7E};
    std::string text = captured([&](DumpOutput* out) {
        dump_gaiji_start(out, 16, 16, 0xA121);
        dump_gaiji_character(out, 0xA121, wide, 16, 16);
        dump_gaiji_end(out);
        // This character is written after the end call, so the expected text has its fontData
        // after the closing gaijiData tag.
        dump_gaiji_character(out, 0xA17E, narrow, 8, 16);
    });
    std::string blank16(16, ' '), blank8(8, ' ');
    std::string expected = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                           "<gaijiData xml:space=\"preserve\">\n"
                           "<fontSet size=\"16X16\" start=\"A121\">\n"
                           "<fontData ebcode=\"A121\">\n"
                           "#              #\n"
                           "########        \n";
    for (int i = 2; i < 16; i++)
        expected += blank16 + "\n";
    expected += "</fontData>\n</fontSet>\n</gaijiData>\n<fontData ebcode=\"A17E\">\n"
                "#      #\n ###### \n";
    for (int i = 2; i < 16; i++)
        expected += blank8 + "\n";
    expected += "</fontData>\n";
    EXPECT_EQ(text, expected);
}

TEST(StarterSettings, TitleAndDirectoryMadeSafe)
{
    struct TitleCase { const char* euc; const char* title; };
    // Letters, digits and blanks become their full-width forms, and the exclamation mark is left
    // out. A lone first byte of a two-byte character gives an empty title.
    const TitleCase titles[] = {
        {"\xA5\xC6\xA5\xB9\xA5\xC8\xBC\xAD\xBD\xF1", "テスト辞書"},
        {"EB 2\xBC\xAD\xBD\xF1!", "ＥＢ　２辞書"},
        {"\xA5", ""},
        {"", ""},
    };
    for (const TitleCase& c : titles) {
        char title[64];
        make_book_title(c.euc, title, sizeof title);
        EXPECT_STREQ(title, c.title) << c.euc;
    }
    struct DirCase { const char* directory; const char* book_dir; };
    // Letters become capitals and other characters except digits and the underscore become
    // underscores. The name is then cut at eight: "my-dict.2" loses its 2. An empty name becomes
    // BOOK.
    const DirCase dirs[] = {
        {"testbook", "TESTBOOK"}, {"my-dict.2", "MY_DICT_"}, {"", "BOOK"}, {"A_9", "A_9"},
    };
    for (const DirCase& c : dirs) {
        char book_dir[BOOK_DIR_MAX + 1];
        make_book_dir(c.directory, book_dir);
        EXPECT_STREQ(book_dir, c.book_dir) << c.directory;
    }
    std::string ini = captured([](DumpOutput* out) { write_starter_ini(out, "辞書", "DICT"); });
    // The line ends around each setting make the search match a whole line, so a longer value or a
    // key with something before it would not pass.
    EXPECT_NE(ini.find("\nBOOKTITLE=辞書\n"), std::string::npos);
    EXPECT_NE(ini.find("\nBOOKDIR=DICT\n"), std::string::npos);
    EXPECT_NE(ini.find("\nBOOKTYPE=国語辞典\n"), std::string::npos);
}

TEST(BookPlace, CatalogFileNames)
{
    // Case does not matter, and neither does the final S. A dot may follow, then the version ";1",
    // but no other version and no extension.
    const struct {
        const char* name;
        bool catalog;
    } cases[] = {
        {"CATALOGS", true},   {"catalogs", true},  {"Catalogs", true},  {"CATALOG", true},
        {"catalog", true},    {"CATALOGS;1", true}, {"CATALOG.", true}, {"CATALOGS.;1", true},
        {"CATALOGS.TXT", false}, {"CATALOGS;2", false}, {"CATALO", false}, {"XCATALOG", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_catalog_name(c.name), c.catalog) << c.name;
}

}  // namespace
