// Body markup: the tag table, narrow stretches, links, the soft line
// break, heading and indent tags, and output that does not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dictbake.h"
#include "e2e/harness.h"
#include "html/body_markup.h"

namespace {

using e2e::repeat;

// Full-width dump from A121 at U+E000, half-width from A121 at U+E100.
void set_gaiji_numbering()
{
    // The numbering lives in the global g_run, so a test whose text holds gaiji tags must call
    // this before it converts. A row counts 94 cells: <A122> is one past the first and gives
    // 0xE001, <A221> starts the next row and gives 0xE000 + 94 = 0xE05E. The half-width range is
    // set apart from the full-width one, so an expected value shows which of the two was used.
    g_run.gaiji.full_first_code_point = 0xE000;
    g_run.gaiji.full_dump_start_row = 0xA1;
    g_run.gaiji.full_dump_start_cell = 0x21;
    g_run.gaiji.half_first_code_point = 0xE100;
    g_run.gaiji.half_dump_start_row = 0xA1;
    g_run.gaiji.half_dump_start_cell = 0x21;
}

// Converts text into a buffer of size bytes; checks that nothing was
// written past it.
std::string convert(const std::string& text, size_t size = REST_HTML_SIZE)
{
    // The converter is told size, not the vector's length, so the 16 extra bytes of '#' show a
    // write past the end.
    std::vector<char> out(size + 16, '#');
    char* result = convert_body_markup(out.data(), size, text.c_str());
    EXPECT_EQ(result, out.data());
    for (size_t i = size; i < out.size(); i++)
        EXPECT_EQ(out[i], '#') << "written past the buffer at " << i;
    // strnlen gives size itself when no terminator lies within the buffer. For this reason size
    // must be at least 1 here; the zero-size call is tested without this helper.
    EXPECT_LT(strnlen(out.data(), size), size) << "not terminated";
    return std::string(out.data());
}

// The bytes of a literal with everything after an inner terminator.
template <size_t N>
std::string bytes(const char (&literal)[N])
{
    // The length is passed because a string built from the pointer alone would stop at the inner
    // terminator. N also counts the literal's own closing terminator.
    return std::string(literal, N);
}

// One conversion and its result. Full-width characters take two bytes each in these literals,
// which the byte counts in the tests below rely on.
struct Case {
    const char* what;
    std::string text;
    std::string expected;
};

// Converts with the default buffer size, which is ample for these cases. A mismatch does not stop
// the loop, so c.what is needed to tell which case failed.
void check_cases(const std::vector<Case>& cases)
{
    set_gaiji_numbering();
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.text), c.expected) << c.what;
}

TEST(ConvertBodyMarkup, ElementsAndDroppedTags)
{
    // One trailing <br> is taken off, not a run of them: two line breaks at the end leave one. An
    // indent tag inside the line does not swallow what follows it. <0002> goes because codes below
    // A are dropped anyway, while <A122> in the same place still gives its gaiji. With a
    // lower-case f, <1f0A> is dropped like an unknown tag and makes no line break.
    check_cases({
        {"sub, sup, nobr", "<1F06>２<1F07><1F0E>３<1F0F><1F10>あ<1F11>",
         "<sub>２</sub><sup>３</sup><nobr>あ</nobr>"},
        {"line break inside", "あ<1F0A>い", "あ<br>い"},
        {"trailing line break", "あ<1F0A>", "あ"},
        {"two trailing line breaks", "あ<1F0A><1F0A>", "あ<br>"},
        {"only a line break", "<1F0A>", ""},
        {"markers, heading ends", "<1F02>あ<1F61>い<1FE1><1F03>", "あい"},
        {"other control tags", "<1F12>あ<1F13><1F62><1F6A><1F99>", "あ"},
        {"lower-case f", "<1f0A>あ", "あ"},
        {"code below A", "<2121>あ<0001>", "あ"},
        {"indent tag in the line, digit argument", "あ<1F09><0002>い", "あい"},
        {"indent tag, letter argument is a tag of its own", "<1F09><A122>い", "&#xE001;い"},
        {"plain text", "", ""},
    });
}

TEST(ConvertBodyMarkup, TagsWithArgumentSkipTwelveBytes)
{
    std::vector<Case> cases;
    // Tag and argument are six bytes each. The argument is <A122> on purpose: if just the tag were
    // dropped, &#xE001; would show in the output.
    for (const char* code : {"1F1A", "1F1B", "1F1C", "1F41", "1FE0"})
        cases.push_back({code, std::string("<") + code + "><A122>あ", "あ"});
    check_cases(cases);
}

TEST(ConvertBodyMarkup, PlaceholdersConsumeThroughTheirEndTag)
{
    // The end code is 0x20 above the start code, as 1F3C and 1F5C, except for 1F14, which ends at
    // 1F15. A rule worked out from the code alone would miss that pair.
    struct Placeholder {
        const char* code;
        const char* end;
        const char* text;
    } placeholders[] = {
        {"1F14", "1F15", "[色見本]"}, {"1F39", "1F59", "[動画]"}, {"1F3C", "1F5C", "[図版]"},
        {"1F45", "1F65", "[図版]"},   {"1F4A", "1F6A", "[音声]"}, {"1F4B", "1F6B", "[図版]"},
        {"1F4C", "1F6C", "[図版]"},   {"1F4D", "1F6D", "[図版]"}, {"1F4F", "1F6F", "[図版]"},
    };
    std::vector<Case> cases;
    for (const Placeholder& p : placeholders) {
        std::string open = std::string("<") + p.code + ">";
        std::string end = std::string("<") + p.end + ">";
        // With its end tag a placeholder replaces what lies between, the line break included, and
        // the text goes on after it. Without the end tag it takes the rest of the text, う as well.
        cases.push_back({p.code, "あ" + open + "い<1F0A>" + end + "う", std::string("あ") + p.text + "う"});
        cases.push_back({p.code, "あ" + open + "いう", std::string("あ") + p.text});
    }
    cases.push_back({"another end tag does not close", "<1F45>い<1F6B>う", "[図版]"});
    // 1F44 is followed by a target after its end tag, so it is consumed through the closing
    // bracket. Both are needed: a bracket without the end tag, or the end tag without a bracket,
    // loses the rest of the text.
    cases.push_back({"1F44 with target", "あ<1F44>い<1F64>[1A:2]う", "あ[図版]う"});
    cases.push_back({"1F44 without end tag", "あ<1F44>い]う", "あ[図版]"});
    cases.push_back({"1F44 without bracket", "あ<1F44>い<1F64>う", "あ[図版]"});
    check_cases(cases);
}

TEST(ConvertBodyMarkup, NarrowStretches)
{
    // The narrow state chooses the gaiji range too: the same <A122> is E001 outside the stretch
    // and E101 inside it. Characters without a narrow form pass through unchanged. A code whose
    // row lies below A1 has no place in the numbering and comes out as two references, one for
    // each byte.
    check_cases({
        {"letters and ampersand", "<1F04>ＡＢ＆<1F05>の", "AB&amp;の"},
        {"outside narrow", "ＡＢ＆の", "ＡＢ＆の"},
        {"quotation marks", "<1F04>‘’“”＜＞<1F05>", "&apos;&apos;&quot;&quot;&lt;&gt;"},
        {"unmapped stays", "<1F04>あ。、<1F05>", "あ。、"},
        {"gaiji in and out", "<A122><1F04><A122><1F05><A221>", "&#xE001;&#xE101;&#xE05E;"},
        {"code row below A1", "<A021>", "&#xA0;&#x21;"},
    });
    set_gaiji_numbering();
    // No <1F05> ends this stretch, so a state kept between calls would turn the next Ａ into A.
    convert("<1F04>Ａ");
    EXPECT_EQ(convert("Ａ"), "Ａ") << "narrow does not carry to the next call";
}

// The anchor is the block in eight hex digits and the offset in four, both upper case: [1a2b:1f0]
// gives 00001A2B and 01F0. Offset 0x800, one block's length, is written as offset 0 of the next
// block, so [1:800] becomes 00000002 and 0000. The largest target, [FFFFFFFF:FFFF], stays as it
// is.
TEST(ConvertBodyMarkup, Links)
{
    // A link that cannot be made keeps its text and loses the anchor. A bad target in brackets is
    // skipped and the text after it goes on; where the opening or closing bracket is absent, the
    // rest of the text is lost. Without <1F62> the start tag is dropped, with the arrow after it,
    // and what follows is converted as ordinary text.
    check_cases({
        {"arrow dropped", "<1F42>→参照<1F62>[1a2b:1f0]の", "<a href=\"#00001A2B01F0\">参照</a>の"},
        {"without arrow", "<1F42>参照<1F62>[1A2B:1F0]", "<a href=\"#00001A2B01F0\">参照</a>"},
        // In a narrow stretch the link text is narrow too; after the link
        // the stretch goes on, whatever the link text did.
        {"nested conversion", "<1F04><1F42>Ａ<1F04>Ｂ<1F0A><1F62>[1:2]Ｃ",
         "<a href=\"#000000010002\">AB</a>C"},
        {"link in a narrow stretch", "<1F04>ｓｅｅ　<1F42>ａｐｐｌｅ<A121><1F62>[2:2]<1F05>",
         "see <a href=\"#000000020002\">apple&#xE100;</a>"},
        {"the same link outside one", "ｓｅｅ　<1F42>ａｐｐｌｅ<A121><1F62>[2:2]",
         "ｓｅｅ　<a href=\"#000000020002\">ａｐｐｌｅ&#xE000;</a>"},
        {"link text ends the stretch", "<1F04><1F42>ａ<1F05>ｂ<A121><1F62>[2:2]ｃ<A121>",
         "<a href=\"#000000020002\">aｂ&#xE000;</a>c&#xE100;"},
        {"empty link text", "<1F42><1F62>[FFFFFFFF:FFFF]", "<a href=\"#FFFFFFFFFFFF\"></a>"},
        {"offset 2048 is the next block", "<1F42>あ<1F62>[1:800]", "<a href=\"#000000020000\">あ</a>"},
        {"offset 2047 stays", "<1F42>あ<1F62>[1:7ff]", "<a href=\"#0000000107FF\">あ</a>"},
        {"no <1F62>", "<1F42>→参照<1F0A>の", "参照<br>の"},
        {"two links, no <1F62>", "<1F42>あ<1F42>→い", "あい"},
        {"link inside link text", "<1F42>あ<1F42>い<1F62>[1:2]", "<a href=\"#000000010002\">あい</a>"},
        {"target not hex", "<1F42>参照<1F62>[xyz]の", "参照の"},
        {"target without offset", "<1F42>参照<1F62>[1A]の", "参照の"},
        {"target without brackets", "<1F42>参照<1F62>1A:2の", "参照"},
        {"block over 32 bits", "<1F42>参照<1F62>[100000000:0]の", "参照の"},
        {"offset over 16 bits", "<1F42>参照<1F62>[1:10000]の", "参照の"},
        {"target cut by the end", "<1F42>参照<1F62>[1:2", "参照"},
    });
}

TEST(ConvertBodyMarkup, SoftLineBreak)
{
    std::string a = "あ";
    std::string stop = "。";
    // A line feed goes in after a full stop once the output since the last such break has reached
    // 256 bytes: 127 characters and the stop are 254 + 2. Output bytes count, not input bytes:
    // <nobr> adds 6, and a narrowed letter is one byte, so 255 letters and "." are needed. The
    // full-width ．is a break point just where it is mapped to ".".
    check_cases({
        {"at 256 bytes", repeat(a, 127) + stop + "い", repeat(a, 127) + stop + "\nい"},
        {"not at 254 bytes", repeat(a, 126) + stop + "い", repeat(a, 126) + stop + "い"},
        {"count restarts after a break", repeat(a, 127) + stop + repeat(a, 126) + stop + a,
         repeat(a, 127) + stop + "\n" + repeat(a, 126) + stop + a},
        {"later break point", repeat(a, 200) + stop + stop, repeat(a, 200) + stop + "\n" + stop},
        {"element text counts", "<1F10>" + repeat(a, 125) + stop, "<nobr>" + repeat(a, 125) + stop + "\n"},
        {"full-width full stop outside narrow", repeat(a, 127) + "．", repeat(a, 127) + "．"},
        {"mapped full stop", "<1F04>" + repeat("Ａ", 255) + "．Ｂ", repeat("A", 255) + ".\nB"},
        {"mapped full stop before 256", "<1F04>" + repeat("Ａ", 254) + "．Ｂ", repeat("A", 254) + ".B"},
        {"。 in narrow", "<1F04>" + repeat(a, 127) + stop, repeat(a, 127) + stop + "\n"},
    });
}

// The text ends inside a unit; the bytes after the terminator are never
// read.
TEST(ConvertBodyMarkup, TextEndingInsideAUnit)
{
    set_gaiji_numbering();
    // Some literals are split after \0 because a digit right behind it would be read as part of
    // the octal escape: "\02" is one byte, not a terminator and a 2. In the last case it is the
    // link text that ends inside a tag; the piece of tag is dropped and the link still closes.
    struct Cut {
        const char* what;
        std::string bytes;  // the text, its terminator and bytes beyond it
        std::string expected;
    } cuts[] = {
        {"inside a control tag", bytes("あ<1F0\0A>い"), "あ"},
        {"inside a gaiji tag", bytes("あ<A12\0" "2>い"), "あ"},
        {"right after <", bytes("あ<\0" "1F0A>"), "あ"},
        {"lone lead byte", bytes("あ\x82\0\xA2"), "あ"},
        {"lone ASCII byte", bytes("あa\0b"), "あ"},
        {"inside an argument", bytes("あ<1F1A><00\0" "01>い"), "あ"},
        {"after a skipping tag", bytes("あ<1F41>\0<0001>い"), "あ"},
        {"link text inside a tag", bytes("<1F42>あ<1F0<1F62>[1:2]"),
         "<a href=\"#000000010002\">あ</a>"},
    };
    for (const Cut& c : cuts) {
        std::vector<char> out(64, '#');
        convert_body_markup(out.data(), out.size(), c.bytes.data());
        EXPECT_EQ(std::string(out.data()), c.expected) << c.what;
    }
}

TEST(ConvertBodyMarkup, OutputIsCutAtAUnitBoundary)
{
    set_gaiji_numbering();
    // size includes the terminator: three characters need 6 + 1 = 7 bytes. The link is 24 bytes of
    // opening tag, 2 of text and 4 of </a>, so it fits in 31 and is left out whole at 30.
    struct Fit {
        const char* what;
        std::string text;
        size_t size;
        std::string expected;
        // False where nothing was lost for want of room: a trailing <br> that is removed, or a
        // text that ends inside a tag, is not a cut.
        bool cut;  // BODY_CUT_TEXT
    } fits[] = {
        {"characters", "あいう", 7, "あいう", false},
        {"characters", "あいう", 6, "あい", true},
        {"characters", "あいう", 4, "あ", true},
        {"one byte", "あ", 1, "", true},
        {"element", "あ<1F06>い", 7, "あ", true},
        {"element fits", "あ<1F06>い", 8, "あ<sub>", true},
        {"escape", "<1F04>Ａ＆", 6, "A", true},
        {"gaiji reference", "あ<A122>", 10, "あ", true},
        {"placeholder", "あ<1F3C>い<1F5C>う", 8, "あ", true},
        {"trailing <br> of a cut", "あ<1F0A>いう", 8, "あ", true},
        {"trailing <br> dropped", "あ<1F0A>", 7, "あ", false},
        {"link", "<1F42>あ<1F62>[1:2]", 30, "", true},
        {"link fits", "<1F42>あ<1F62>[1:2]", 31, "<a href=\"#000000010002\">あ</a>", false},
        {"soft break left out when full", repeat("あ", 127) + "。い", 257, repeat("あ", 127) + "。", true},
        {"soft break fits", repeat("あ", 127) + "。い", 258, repeat("あ", 127) + "。\n", true},
        {"text cut by its end", bytes("あ<1F0\0A>"), 7, "あ", false},
    };
    // Each text is converted twice with the same size: once for the output and the guard bytes,
    // once for the cut flags.
    for (const Fit& f : fits) {
        EXPECT_EQ(convert(f.text, f.size), f.expected) << f.what << ", size " << f.size;
        std::vector<char> out(f.size);
        unsigned cuts = 0;
        convert_body_markup_length(out.data(), out.size(), f.text.c_str(), &cuts);
        EXPECT_EQ((cuts & BODY_CUT_TEXT) != 0, f.cut) << f.what << ", size " << f.size;
    }

    // With a size of 0 there is no room even for a terminator, so the buffer must stay untouched.
    char untouched[4] = "xyz";
    EXPECT_EQ(convert_body_markup(untouched, 0, "あ"), untouched);
    EXPECT_STREQ(untouched, "xyz");
}

// Whether the HTML step takes a body line's rest whole: the leading
// indent and the heading are not part of it.
TEST(ConvertBodyMarkup, BodyLineConvertsWholeUpToTheRestBuffer)
{
    set_gaiji_numbering();
    // Indent, heading and second indent come before the rest. The heading's 200 bytes would push
    // the third line past the buffer if they were counted with its 65,532 bytes of escapes.
    std::string heading = "<1F09><0002><1F41><0100>" + repeat("＜", 100) + "<1F61><1F09><0003>";
    struct Line {
        // The limit applies to the converted rest and its terminator: 8,191 references of 8 bytes
        // make 65,528 and fit, 8,192 make 65,536 and do not.
        const char* what;
        std::string text;
        bool whole;
    } lines[] = {
        {"rest of 65,535 bytes", repeat("あ", 32767) + "a", true},
        {"rest of 65,536 bytes", repeat("あ", 32768), false},
        {"a heading beside a full rest", heading + "<1F04>" + repeat("＜", 16383), true},
        {"escapes past the buffer", "<1F04>" + repeat("＜", 16384), false},
        {"gaiji references past it", repeat("<A121>", 8192), false},
        {"gaiji references within it", repeat("<A121>", 8191), true},
    };
    // Working space for the calls below, used again for each line.
    std::vector<char> raw_heading(RAW_HEADING_SIZE), html(REST_HTML_SIZE);
    for (const Line& l : lines)
        EXPECT_EQ(body_line_converts_whole(l.text.c_str(), raw_heading.data(), html.data(), html.size()),
                  l.whole)
            << l.what;
}

TEST(ConvertBodyMarkup, LongLineFillsTheRestBufferWithWholeEscapes)
{
    // The escapes would need 80,000 bytes. The three bytes left after the last whole one stay
    // unused.
    std::string text = "<1F04>" + repeat("＜", 20000);
    std::string out = convert(text);
    EXPECT_EQ(out.size(), 65532u);  // 16,383 whole "&lt;" in 65,535 bytes
    EXPECT_EQ(out.substr(out.size() - 4), "&lt;");
}

TEST(ConvertBodyMarkup, LinkBuffersAreCutAtAUnitBoundary)
{
    // Raw link text of 1,200 bytes: 511 characters fit in 1,023 bytes.
    std::string raw = "<1F42>" + repeat("あ", 600) + "<1F62>[1:2]い";
    // The cut ends with the link: its closing tag and the い after it are still written.
    EXPECT_EQ(convert(raw), "<a href=\"#000000010002\">" + repeat("あ", 511) + "</a>い");

    // A tag that would straddle the 1,023-byte limit stays out.
    std::string tag = "<1F42>" + repeat("あ", 509) + "<1F0E>い<1F62>[1:2]";
    // 509 characters are 1,018 bytes and the tag would bring them to 1,024. The い behind it would
    // fit by itself but stays out too, since copying stops at the first unit that does not fit.
    EXPECT_EQ(convert(tag), "<a href=\"#000000010002\">" + repeat("あ", 509) + "</a>");

    // Converted link text of 1,500 bytes: 204 escapes fit in 1,023 bytes.
    std::string converted = "<1F42><1F04>" + repeat("＆", 300) + "<1F62>[1:2]い";
    // The raw text is 606 bytes and fits, so it is the converted text that is cut here: 204 × 5 =
    // 1,020, and one more escape would make 1,025.
    EXPECT_EQ(convert(converted), "<a href=\"#000000010002\">" + repeat("&amp;", 204) + "</a>い");
}

// What a conversion left out, for the log: the output past its buffer,
// and a link text past its own. A text that ends inside a unit loses
// nothing that fits.
TEST(ConvertBodyMarkup, CutsAreToldApart)
{
    set_gaiji_numbering();
    // The sizes keep the two causes apart: 4,096 bytes hold a link cut to its limit with room to
    // spare, while in "both" the cut link takes 1,050 bytes and the 1,200 after it cannot fit in
    // 1,500.
    const struct {
        const char* what;
        std::string text;
        size_t size;
        unsigned cuts;
    } cases[] = {
        {"everything fits", "あい<A121><1F42>う<1F62>[1:2]", 64, 0},
        {"exactly full", "あい", 5, 0},
        {"the output is full", "あいう", 5, BODY_CUT_TEXT},
        {"a reference does not fit", "あ<A121>", 8, BODY_CUT_TEXT},
        {"a narrow escape does not fit", "<1F04>ＡＡ＆", 5, BODY_CUT_TEXT},
        {"a whole link does not fit", "<1F42>う<1F62>[1:2]", 20, BODY_CUT_TEXT},
        {"raw link text over 1,023 bytes", "<1F42>" + repeat("あ", 600) + "<1F62>[1:2]", 4096,
         BODY_CUT_LINK},
        {"converted link text over 1,023 bytes", "<1F42><1F04>" + repeat("＆", 300) + "<1F62>[1:2]",
         4096, BODY_CUT_LINK},
        {"both", "<1F42>" + repeat("あ", 600) + "<1F62>[1:2]" + repeat("い", 600), 1500,
         BODY_CUT_TEXT | BODY_CUT_LINK},
        {"a tag cut by the end", "あ<1F0", 64, 0},
        {"a lone last byte", "あ\x82", 64, 0},
        {"a trailing <br> removed", "あ<1F0A>", 64, 0},
    };
    for (const auto& c : cases) {
        std::vector<char> out(c.size);
        // A value that no case expects, so that a call which leaves cuts unset fails even where 0
        // is right.
        unsigned cuts = 99;
        convert_body_markup_length(out.data(), c.size, c.text.c_str(), &cuts);
        EXPECT_EQ(cuts, c.cuts) << c.what;
    }
}

TEST(TitleWithoutLinks, LinksStandAsTheirText)
{
    // A link's opening tag is known by its exact form with twelve hex digits; the one with eleven
    // stays, together with its </a>. A link that is never closed still loses its opening tag.
    const struct {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<a href=\"#000000020002\">先</a>の項目", "先の項目"},
        {"前<a href=\"#000000020002\"></a>後<a href=\"#FFFFFFFFFFFF\">乙<sub>2</sub></a>",
         "前後乙<sub>2</sub>"},
        {"<sub>x</sub><br>\n", "<sub>x</sub><br>\n"},      // other markup stays
        {"<a href=\"#00000002000\">x</a>", "<a href=\"#00000002000\">x</a>"},  // not a link's
        {"<a href=\"#000000020002\">cut", "cut"},
    };
    for (const auto& c : cases) {
        std::string html = c.html;
        // Taking links out cannot lengthen the text, so its own length and a terminator are enough
        // room.
        std::vector<char> out(html.size() + 1, '#');
        size_t length = 99;
        const char* title = title_without_links(html.c_str(), html.size(), out.data(), &length);
        EXPECT_EQ(std::string(title, length), c.expected) << c.html;
        // Without a link the returned pointer is the input itself, so the caller must keep the
        // input for as long as it uses the title.
        if (html == c.expected)
            EXPECT_EQ(title, html.c_str()) << "no copy without a link";
        else
            EXPECT_EQ(title[length], '\0');
    }
}

TEST(SplitHeading, HeadingAndRest)
{
    // rest_offset counts bytes: 12 for tag and argument, 4 for あい and 6 for the end tag make 22. A
    // heading may have up to 255 bytes, an alternative one up to 1,023, and the alternative is
    // taken just when the first is empty. After a heading with text the rest starts at <1FE0>,
    // which stays in it. When the split fails, the heading is empty and the whole text comes back.
    struct Split {
        const char* what;
        std::string text;
        std::string heading;
        int rest_offset;  // -1: the text itself comes back
    } splits[] = {
        {"heading", "<1F41><0000>あい<1F61>愛", "あい", 22},
        {"255 bytes", "<1F41><0000>" + repeat("あ", 127) + "a<1F61>愛", repeat("あ", 127) + "a", 273},
        {"256 bytes", "<1F41><0000>" + repeat("あ", 128) + "<1F61>愛", "", -1},
        {"empty, rest follows", "<1F41><0000><1F61>愛", "", 18},
        {"alternative heading", "<1F41><0000><1F61><1FE0><0000>見出し<1FE1>愛", "見出し", 42},
        {"alternative without end", "<1F41><0000><1F61><1FE0><0000>見出し", "", -1},
        {"alternative of 1,023 bytes", "<1F41><0000><1F61><1FE0><0000>" + repeat("あ", 511) + "a<1FE1>",
         repeat("あ", 511) + "a", 1059},
        {"alternative of 1,024 bytes", "<1F41><0000><1F61><1FE0><0000>" + repeat("あ", 512) + "<1FE1>",
         "", -1},
        {"alternative after a heading", "<1F41><0000>あ<1F61><1FE0><0000>見<1FE1>", "あ", 20},
        {"no <1F61>", "<1F41><0000>あい", "", -1},
        {"no heading tag", "あ<1F41><0000>い<1F61>", "", -1},
        {"argument cut", "<1F41><00", "", -1},
        {"alternative argument cut", "<1F41><0000><1F61><1FE0><00", "", -1},
    };
    for (const Split& s : splits) {
        char heading[RAW_HEADING_SIZE];
        // Filled so that an empty heading has to come from a terminator that split_heading wrote.
        memset(heading, '#', sizeof heading);
        const char* rest = split_heading(s.text.c_str(), heading);
        EXPECT_EQ(std::string(heading), s.heading) << s.what;
        // The comparison below is of addresses, not of characters: the rest must point into the
        // text that was passed.
        const char* expected = s.rest_offset < 0 ? s.text.c_str() : s.text.c_str() + s.rest_offset;
        EXPECT_EQ(rest, expected) << s.what;
    }
}

TEST(SplitHeading, WholeLineConvertsWithoutItsHeadingTags)
{
    // Unlike split_heading, the converter picks no heading: it skips the tags with their arguments
    // and keeps the text of both.
    EXPECT_EQ(convert("<1F41><0000>あい<1FE0><0000>見<1FE1>"), "あい見");
}

TEST(Indent, ParseAndPrefix)
{
    // The value is the hex argument less one, so <0010> gives 15 and <0000> gives -1. The prefix
    // adds the one back and writes at least two lower-case digits: 0 becomes &#x01; and 255
    // becomes &#x100;.
    struct Indent {
        const char* text;
        int value;
        const char* prefix;
    } indents[] = {
        {"<1F09><0001>あ", 0, "&#x1f09;&#x00;&#x01;"},  {"<1F09><0002>あ", 1, "&#x1f09;&#x00;&#x02;"},
        {"<1F09><0000>あ", -1, "&#x1f09;&#x00;&#x00;"}, {"<1F09><0003>あ", 2, "&#x1f09;&#x00;&#x03;"},
        {"<1F09><0010>あ", 15, "&#x1f09;&#x00;&#x10;"}, {"<1F09><0100>あ", 255, "&#x1f09;&#x00;&#x100;"},
        {"<1F09><1234>あ", 0x1233, "&#x1f09;&#x00;&#x1234;"},
        {"<1F09><ffff>あ", 0xFFFE, "&#x1f09;&#x00;&#xffff;"},
    };
    for (const Indent& i : indents) {
        int value = 99;
        EXPECT_EQ(parse_indent(i.text, &value), i.text + 12) << i.text;
        EXPECT_EQ(value, i.value) << i.text;
        char prefix[INDENT_PREFIX_SIZE];
        EXPECT_EQ(indent_prefix(value, prefix), strlen(i.prefix)) << i.text;
        EXPECT_STREQ(prefix, i.prefix) << i.text;
    }
}

TEST(Indent, NoTagOrCutArgument)
{
    int value = 99;
    // The tag counts just at the start of the text. Otherwise the text comes back unmoved and the
    // value is set to 0.
    const char* plain = "あ<1F09><0002>";
    EXPECT_EQ(parse_indent(plain, &value), plain);
    EXPECT_EQ(value, 0);

    const char* lower = "<1f09><0002>";
    EXPECT_EQ(parse_indent(lower, &value), lower);

    // The nine bytes before the terminator are the tag and the start of its argument. Parsing must
    // stop at the terminator, cut + 9, and not step the usual 12 bytes past it.
    const char cut[] = "<1F09><00\0" "02>";
    value = 99;
    EXPECT_EQ(parse_indent(cut, &value), cut + 9);
    EXPECT_EQ(value, 0);
}

}  // namespace
