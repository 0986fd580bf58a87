// The dictionary HTML step, called directly in a temporary directory with
// hand-written index data, title data and body files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "dictbake.h"
#include "e2e/harness.h"
#include "html/html_writer.h"
#include "unit/temp_dir.h"

namespace {

using e2e::HTML_HEADER;
// Opens with a line end because the step leaves the last body text unterminated: expected strings
// append this straight after their last piece.
const char FOOTER[] = "\n</dl>\n</body>\n</html>\n";

using test::write_file;

using e2e::read_file;

// One sorted converted index line.
std::string index_line(uint32_t block, uint32_t offset, uint32_t heading_block,
                       uint32_t heading_offset, const std::string& key)
{
    // 64 bytes are ample: even if every field needed eight hex digits, four fields, four bars and
    // the terminator come to 37.
    char positions[64];
    // The widths are minimums with zero padding, so block 1A2B, offset 1A0, heading 1A2B:100 and
    // key 愛 give 00001A2B|01A0|00001A2B|0100|愛| and a line end. The casts match the l in the
    // format whatever type uint32_t is.
    snprintf(positions, sizeof positions, "%08lX|%04X|%08lX|%04X|", (unsigned long)block,
             offset, (unsigned long)heading_block, heading_offset);
    // The closing bar is written for an empty key too, so such a line ends in two bars and still
    // has all its fields.
    return positions + key + "|\n";
}

// An index line whose heading is the body position itself (no title read).
std::string index_line(uint32_t block, uint32_t offset, const std::string& key)
{
    // With both positions equal, the tests expect the key's title to be the text of the body line,
    // which is why an empty title file is enough for such entries.
    return index_line(block, offset, block, offset, key);
}

// A title data file holding titles at heading positions against base.
std::string title_data(uint32_t base, const std::map<std::pair<uint32_t, uint32_t>, std::string>& titles)
{
    // Starts empty and grows only as far as the last title needs; an empty map gives an empty
    // file.
    std::string bytes;
    for (const auto& title : titles) {
        // Each byte of heading position takes four bytes of title data, so 1A2B:100 against base
        // 1A2B lands at 0x100 * 4 = 1024. The subtraction is unsigned, so no heading block may lie
        // below base.
        size_t slot = ((title.first.first - base) * 2048 + title.first.second) * 4;
        // The terminator is added by count because a literal holding just a NUL would be taken as
        // an empty string and append nothing.
        std::string text = title.second + std::string(1, '\0');
        // Gaps between titles are filled with NUL bytes. The map yields positions in rising order,
        // so a title longer than the gap after it would be partly overwritten by the next one;
        // headings 0x10 apart leave 64 bytes, terminator included.
        if (bytes.size() < slot + text.size())
            bytes.resize(slot + text.size(), '\0');
        // Replaces exactly as many bytes as it writes, so nothing behind the slot is shifted.
        bytes.replace(slot, text.size(), text);
    }
    return bytes;
}

// What one run leaves behind. Failing runs fill it as well, since the HTML header and the log are
// checked for them too.
struct Result {
    int status;
    std::string html;
    std::string log;
};

// A temporary directory, g_run set for an HTML file in it.
class HtmlStep : public ::testing::Test {
protected:
    // Runs before each test, and KeysOfOneLineInKindAndFileOrderWithAutoKana calls it again inside
    // its loop. Tests change single fields of g_run afterwards, so a setting made before this call
    // is lost.
    void SetUp() override
    {
        // g_run is global and outlives a test, so title bases, gaiji settings, base path and
        // result flags must be cleared here or they would leak into the next test.
        memset(&g_run, 0, sizeof g_run);
        strcpy(g_run.html_name, "TEST.html");
        g_run.auto_kana = 1;
    }
    // Writes the body dump and runs the step.
    Result run(const std::string& body)
    {
        // Only the body is written here. A test must have its index and title files in place
        // before calling run.
        write_file("honmon.txt", body);
        int status = write_html();
        // Both files are read after write_html has returned, so the strings hold the finished
        // output.
        return {status, read_file("TEST.html"), read_file("dictbake.log")};
    }
    // A member, so the directory exists before SetUp and lasts until the fixture is destroyed.
    // Tests that loop over cases put another one inside the loop.
    test::TempDir dir_;
};

// The log of a successful run around the given report lines.
std::string log_with(const std::string& reports)
{
    // Fits only runs that return 0: a failing run does not write the closing line, and some stop
    // before the progress line as well.
    return "HTMLファイルを生成しています...\n" + reports + "HTMLファイルの生成が終了しました\n";
}

// The first line has no heading tag, so its whole text becomes the term and a single space stands
// in for the definition. In the second, the text between 1F41 and 1F61 is the term and the rest
// the definition. That line ends in 1F0A and is followed by a line without an entry, yet only one
// break is written between them.
TEST_F(HtmlStep, WorkedExampleComesOutPieceForPiece)
{
    write_file("fkindex.dat", index_line(0x1A2A, 0, "まえ") + index_line(0x1A2B, 0x1A0, "あい"));
    write_file("fktitle.dat", "");
    // The title file starts at this block, so the heading at 1A2B:100 is found at byte 1024. The
    // kana base can stay 0 because both kana entries take their title from the line.
    g_run.hyoki_title_base = 0x1A2B;
    write_file("fhindex.dat", index_line(0x1A2B, 0x1A0, 0x1A2B, 0x100, "愛"));
    write_file("fhtitle.dat", title_data(0x1A2B, {{{0x1A2B, 0x100}, "愛"}}));
    Result r = run("[1A2A:0]前の項目\n"
                   "[1A2B:1A0]<1F41><0100>あい<1F61>愛情の意<1F0A>\n"
                   "[1A2B:1D0]（例）愛を告げる\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.html, std::string(HTML_HEADER) +
                          // the earlier entry
                          "<dt id=\"00001A2A0000\">前の項目</dt>\n"
                          "<key title=\"前の項目\" type=\"かな\">まえ</key>\n"
                          "<dd><p>\n"
                          " "
                          // pieces 1 to 8
                          "\n</p></dd>\n"
                          "<dt id=\"00001A2B01A0\">あい</dt>\n"
                          "<key title=\"あい\" type=\"かな\">あい</key>\n"
                          "<key title=\"愛\" type=\"表記\">愛</key>\n"
                          "<dd><p>\n"
                          "愛情の意"
                          "<br>\n"
                          "（例）愛を告げる" +
                          FOOTER);
    EXPECT_EQ(r.log, log_with(""));
    // The flags follow from the files present: kana and hyoki have both index and title, alpha has
    // neither. kana_added stays false although auto_kana is on, because the key 愛 is not kana.
    EXPECT_TRUE(g_run.has_kana);
    EXPECT_TRUE(g_run.has_hyoki);
    EXPECT_FALSE(g_run.has_alpha);
    EXPECT_FALSE(g_run.kana_added);
}

// Text before the first entry belongs to no definition, so its paragraph is closed without a
// closing dd, unlike that of a later entry. The key from the alpha index is written with the type
// 表記, the same as a hyoki key.
TEST_F(HtmlStep, LeadInTextIsOneParagraphClosedByTheFirstEntry)
{
    write_file("fatitle.dat", "");
    write_file("faindex.dat", index_line(0x10, 0x20, "word"));
    Result r = run("[10:0]前書き\n"
                   "[10:10]続き\n"
                   "[10:20]項目\n"
                   "[10:30]説明\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.html, std::string(HTML_HEADER) +
                          "<p>\n前書き<br>\n続き"
                          "\n</p>\n"
                          "<dt id=\"000000100020\">項目</dt>\n"
                          "<key title=\"項目\" type=\"表記\">word</key>\n"
                          "<dd><p>\n <br>\n説明" +
                          FOOTER);
    EXPECT_TRUE(g_run.has_alpha);
}

TEST_F(HtmlStep, LongDisplayHeadingAndDeeperIndentGiveAParagraphBreak)
{
    // 128 characters of two bytes make 256 bytes, the longest heading that still opens a term.
    std::string kana256;
    for (int i = 0; i < 128; i++)
        kana256 += "あ";
    // The tag becomes five bytes, and 5 + 252 = 257 is one byte over the limit, so the line opens
    // no term.
    std::string text257 = "<1F06>" + kana256.substr(0, 252);  // "<sub>" + 252 bytes
    write_file("fktitle.dat", "");
    write_file("fkindex.dat", index_line(0x10, 0, "k256") + index_line(0x10, 0x100, "k257") +
                                  index_line(0x11, 0, "i1") + index_line(0x11, 0x100, "i2") +
                                  index_line(0x12, 0, "h"));
    // A line with an entry but no term still gets its key, written after the paragraph break and
    // before the text. The line at 11:200 has the same indent but no entry and so gets a plain
    // break. At 12:0 the heading tag comes first, so indent 0003 does not stop the term.
    Result r = run("[10:0]" + kana256 + "\n"
                   "[10:100]" + text257 + "\n"
                   "[11:0]<1F09><0001>見出し語\n"
                   "[11:100]<1F09><0002>字下げ\n"
                   "[11:200]<1F09><0002>続き\n"
                   "[12:0]<1F41><0100>語<1F61><1F09><0003>説明\n");
    std::string sub257 = "<sub>" + kana256.substr(0, 252);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.html, std::string(HTML_HEADER) +
                          "<dt id=\"000000100000\">" + kana256 + "</dt>\n"
                          "<key title=\"" + kana256 + "\" type=\"かな\">k256</key>\n"
                          "<dd><p>\n "
                          "\n</p>\n<p>\n"
                          "<key title=\"" + sub257 + "\" type=\"かな\">k257</key>\n" +
                          sub257 +
                          // indent argument 0001: a term, its prefix not written
                          "\n</p></dd>\n"
                          "<dt id=\"000000110000\">見出し語</dt>\n"
                          "<key title=\"見出し語\" type=\"かな\">i1</key>\n"
                          "<dd><p>\n "
                          // 0002: a paragraph break, the prefix before the text
                          "\n</p>\n<p>\n"
                          "<key title=\"字下げ\" type=\"かな\">i2</key>\n"
                          "&#x1f09;&#x00;&#x02;字下げ"
                          "<br>\n&#x1f09;&#x00;&#x02;続き"
                          // an indent after the heading leads the definition
                          "\n</p></dd>\n"
                          "<dt id=\"000000120000\">語</dt>\n"
                          "<key title=\"語\" type=\"かな\">h</key>\n"
                          "<dd><p>\n&#x1f09;&#x00;&#x03;説明" +
                          FOOTER);
}

// The 1F02 line at 10:40 puts an anchor before the next text line, named after that line's
// position, 10:50. The empty line, the line without a position and the one in block 0 leave
// nothing in the HTML, and the text after a marker gets no second break.
TEST_F(HtmlStep, MarkersAnchorTheNextTextLineAndUnusedEntriesAreReported)
{
    write_file("fktitle.dat", "");
    // 10:14 points into the middle of the first line, 10:40 at a marker:
    // marker lines are never compared, so the next text line reports both.
    write_file("fkindex.dat", index_line(0x10, 0, "a") + index_line(0x10, 0x14, "mid") +
                                  index_line(0x10, 0x40, "marker"));
    Result r = run("[10:0]項目の本文\n"
                   "[10:40]<1F02>\n"
                   "[10:50]本文\n"
                   "[10:60]<1F03>\n"
                   "\n"
                   "position-less\n"
                   "[0:10]block zero\n"
                   "[10:70]<1F02>後\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.html, std::string(HTML_HEADER) +
                          "<dt id=\"000000100000\">項目の本文</dt>\n"
                          "<key title=\"項目の本文\" type=\"かな\">a</key>\n"
                          "<dd><p>\n "
                          "<br>\n&#x1F02;\n"
                          "<a name=\"000000100050\"></a>\n"
                          "本文"
                          "<br>\n&#x1F03;\n"
                          "後" +
                          FOOTER);
    // The body position in a report is that of the text line whose comparison passed the entry by,
    // here 10:50 for both, and not that of the marker at 10:40. Reports come in index order.
    EXPECT_EQ(r.log, log_with("使われないかなインデックスがあります\n"
                              "  本文位置=[00000010:0050], インデックス=[00000010:0014]mid\n"
                              "使われないかなインデックスがあります\n"
                              "  本文位置=[00000010:0050], インデックス=[00000010:0040]marker\n"));
}

TEST_F(HtmlStep, KeysOfOneLineInKindAndFileOrderWithAutoKana)
{
    // Both settings run on the same data, so the outputs may differ only in the added kana keys.
    for (int auto_kana : {1, 0}) {
        SCOPED_TRACE(auto_kana);
        test::TempDir dir;
        // Resets what the previous round left in g_run, kana_added above all. It must come before
        // the next line because it sets auto_kana back to 1.
        SetUp();
        g_run.auto_kana = auto_kana;
        g_run.hyoki_title_base = 0x20;
        write_file("fktitle.dat", "");
        write_file("fkindex.dat", index_line(0x20, 0, "あ") + index_line(0x20, 0, "い"));
        write_file("fhtitle.dat", title_data(0x20, {{{0x20, 0x80}, "題"}}));
        write_file("fhindex.dat", index_line(0x20, 0, 0x20, 0x80, "かな") +
                                      index_line(0x20, 0, "") + index_line(0x20, 0, "漢"));
        write_file("fatitle.dat", "");
        write_file("faindex.dat", index_line(0x20, 0, "abc"));
        Result r = run("[20:0]語\n");
        // With auto_kana on, a hyoki key made of kana is repeated as a kana key right after
        // itself, with the same title. An empty key counts as kana; 漢 and the alpha key abc are
        // not repeated.
        std::string extra_kana = auto_kana ? "<key title=\"題\" type=\"かな\">かな</key>\n" : "";
        std::string extra_empty = auto_kana ? "<key title=\"語\" type=\"かな\"></key>\n" : "";
        // Keys are grouped as kana, hyoki, alpha, and keep file order within a kind. Title 題 is
        // read from byte 0x80 * 4 = 512, while the other keys take 語 from the line.
        EXPECT_EQ(r.html, std::string(HTML_HEADER) +
                              "<dt id=\"000000200000\">語</dt>\n"
                              "<key title=\"語\" type=\"かな\">あ</key>\n"
                              "<key title=\"語\" type=\"かな\">い</key>\n"
                              "<key title=\"題\" type=\"表記\">かな</key>\n" +
                              extra_kana +
                              "<key title=\"語\" type=\"表記\"></key>\n" + extra_empty +
                              "<key title=\"語\" type=\"表記\">漢</key>\n"
                              "<key title=\"語\" type=\"表記\">abc</key>\n"
                              "<dd><p>\n " +
                              FOOTER);
        EXPECT_EQ(g_run.kana_added, auto_kana == 1);
    }
}

// A key that takes its title from its line writes the line's links as
// their text alone: markup would end the attribute. The term keeps them.
TEST_F(HtmlStep, TitleFromALineWithALinkHoldsTheLinkTextAlone)
{
    // Needed for the key t, whose heading 10:80 is then read from byte 512 of the title file. The
    // key k points at the line itself and shows the title made from the line.
    g_run.kana_title_base = 0x10;
    write_file("fktitle.dat", title_data(0x10, {{{0x10, 0x80}, "題"}}));
    write_file("fkindex.dat", index_line(0x10, 0, "k") + index_line(0x10, 0, 0x10, 0x80, "t") +
                                  index_line(0x11, 0, "h"));
    // A link target is written in the form of a term's id, eight hex digits of block and four of
    // offset, so [2:2] becomes 000000020002. The arrow leading the link text is dropped. Only link
    // markup is taken out of the title; the subscript tags stay.
    Result r = run("[10:0]リンク<1F42>→先<1F62>[2:2]の<1F06>項目<1F07>\n"
                   "[11:0]<1F41><0100><1F42>甲<1F62>[3:0]と<1F42>乙<1F62>[4:0]<1F61>説明\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.html, std::string(HTML_HEADER) +
                          "<dt id=\"000000100000\">リンク<a href=\"#000000020002\">先</a>の<sub>項目</sub></dt>\n"
                          "<key title=\"リンク先の<sub>項目</sub>\" type=\"かな\">k</key>\n"
                          "<key title=\"題\" type=\"かな\">t</key>\n"
                          "<dd><p>\n "
                          "\n</p></dd>\n"
                          "<dt id=\"000000110000\"><a href=\"#000000030000\">甲</a>と"
                          "<a href=\"#000000040000\">乙</a></dt>\n"
                          "<key title=\"甲と乙\" type=\"かな\">h</key>\n"
                          "<dd><p>\n説明" +
                          FOOTER);
}

// Heading 90:0 against base 10 asks for byte 0x80 * 2048 * 4 = 1,048,576 of a file holding one
// short title. The entry then falls back to the text of its line, and the next entry still finds
// its own title.
TEST_F(HtmlStep, TitleSlotPastTheEndKeepsTheEntryAndTheRest)
{
    g_run.kana_title_base = 0x10;
    write_file("fktitle.dat", title_data(0x10, {{{0x10, 0}, "題"}}));
    write_file("fkindex.dat", index_line(0x10, 0x20, 0x90, 0, "far") +
                                  index_line(0x10, 0x40, 0x10, 0, "near"));
    Result r = run("[10:20]一\n[10:40]二\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.html, std::string(HTML_HEADER) +
                          "<dt id=\"000000100020\">一</dt>\n"
                          "<key title=\"一\" type=\"かな\">far</key>\n"
                          "<dd><p>\n "
                          "\n</p></dd>\n"
                          "<dt id=\"000000100040\">二</dt>\n"
                          "<key title=\"題\" type=\"かな\">near</key>\n"
                          "<dd><p>\n " +
                          FOOTER);
}

// The rest of a cut line must be skipped up to its line end: the line at 10:200 has to come out as
// a line of its own and not as a continuation.
TEST_F(HtmlStep, OverLongLineIsCutAndLogged)
{
    write_file("fktitle.dat", "");
    write_file("fkindex.dat", index_line(0x10, 0, "k"));
    std::string prefix = "[10:100]";
    // The limit counts the position head as well: 8 bytes of head leave 65,526 for the text.
    std::string kept(65534 - prefix.size(), 'x');  // even: ASCII goes in pairs
    Result r = run("[10:0]語\n" + prefix + kept + "dropped\n[10:200]次\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.html, std::string(HTML_HEADER) +
                          "<dt id=\"000000100000\">語</dt>\n"
                          "<key title=\"語\" type=\"かな\">k</key>\n"
                          "<dd><p>\n "
                          "<br>\n" + kept +
                          "<br>\n次" + FOOTER);
    EXPECT_EQ(r.log, log_with("本文ファイル honmon.txt の行 [00000010:0100] は 65534 "
                              "バイトを超えるため、超えた部分を捨てました\n"));
}

// What the step leaves out of the HTML is logged, one line for each
// line and loss, in the form of the read cut: headings too long for a
// term, conversions that did not fit, and index entries that point at no
// line after the last text line. The HTML is what it always was.
TEST_F(HtmlStep, EveryLossIsLoggedWithItsPosition)
{
    // These three settings give the code A121 a character, which is written as an eight-byte
    // reference. The cases below rely on that length.
    g_run.gaiji.full_first_code_point = 0xE000;
    g_run.gaiji.full_dump_start_row = 0xA1;
    g_run.gaiji.full_dump_start_cell = 0x21;
    using e2e::repeat;
    // Every case puts its line at 10:100, so one prefix serves all the line reports.
    const char LOST[] = "本文ファイル honmon.txt の行 [00000010:0100] ";
    const char NO_TERM[] = "は見出しが 256 バイトを超えるため、項目を立てずに前の項目に続けました\n";
    struct Case {
        const char* what;
        std::string line;         // at 10:100, an entry at it
        // Appended after the entry at 10:100, so these must lie at later positions to keep the
        // index sorted.
        std::string more_index;   // further kana index lines
        bool term;                // the line opens a <dt>
        std::string log;          // after the progress line
    };
    // Limits apply to converted text. 32 gaiji give 256 bytes and fit; 33 give 264 and do not,
    // though their codes take only 198. 10,000 gaiji are 60,000 bytes when read but 80,000
    // converted, so the loss comes in conversion and not in reading. 170 gaiji give 1,360 bytes,
    // over 1,023, and what is kept still exceeds 256, hence two reports. The indented line is 400
    // bytes long but gets no report, as its indent rules out a term anyway.
    const Case cases[] = {
        {"a heading of 127 kanji", "<1F41><0100>" + repeat("漢", 127) + "<1F61>説明", "", true, ""},
        {"a heading of 129 kanji", "<1F41><0100>" + repeat("漢", 129) + "<1F61>説明", "", false,
         LOST + std::string(NO_TERM)},
        {"a heading of 32 gaiji", "<1F41><0100>" + repeat("<A121>", 32) + "<1F61>説明", "", true, ""},
        {"a heading of 33 gaiji", "<1F41><0100>" + repeat("<A121>", 33) + "<1F61>説明", "", false,
         LOST + std::string(NO_TERM)},
        {"a line of 257 bytes without a heading", repeat("あ", 128) + "<1F06>", "", false,
         LOST + std::string(NO_TERM)},
        {"an indented line", "<1F09><0002>" + repeat("あ", 200), "", false, ""},
        {"a rest past the line buffer", "<1F41><0100>語<1F61>" + repeat("<A121>", 10000), "", true,
         LOST + std::string("は変換すると 65535 バイトを超えるため、超えた部分を捨てました\n")},
        {"a link text over 1,023 bytes", "<1F41><0100>語<1F61><1F42>" + repeat("あ", 600) + "<1F62>[2:2]", "", true,
         LOST + std::string("のリンク文字列は 1023 バイトを超えるため、超えた部分を捨てました\n")},
        {"a converted heading over 1,023 bytes",
         "<1F41><0100><1F61><1FE0><0000>" + repeat("<A121>", 170) + "<1FE1>説明", "", false,
         LOST + std::string("の見出しは変換すると 1023 バイトを超えるため、超えた部分を捨てました\n") +
             LOST + NO_TERM},
        {"entries at the final marker line and past the end", "語", index_line(0x10, 0x180, "end") +
             index_line(0x10, 0x190, "past") + index_line(0x30, 0, "far"), true,
         "使われないかなインデックスがあります\n"
         "  本文位置=[00000010:0180], インデックス=[00000010:0180]end\n"
         "使われないかなインデックスがあります\n"
         "  本文位置=[00000010:0180], インデックス=[00000010:0190]past\n"
         "使われないかなインデックスがあります\n"
         "  本文位置=[00000010:0180], インデックス=[00000030:0000]far\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory for each case keeps the files and log of one from reaching the next.
        test::TempDir dir;
        write_file("fktitle.dat", "");
        // The entry at 10:0 opens a term first, so a line whose heading is too long has an earlier
        // entry to continue.
        write_file("fkindex.dat", index_line(0x10, 0, "before") + index_line(0x10, 0x100, "k") +
                                      c.more_index);
        // The body ends in a marker line, which is not compared with the index. Entries left over
        // after the last text line are therefore reported against 10:180, the last position read.
        Result r = run("[10:0]前\n[10:100]" + c.line + "\n[10:180]<1F03>\n");
        EXPECT_EQ(r.status, 0);
        // The whole log is compared, so a case without a loss also proves that nothing is
        // reported.
        EXPECT_EQ(r.log, log_with(c.log));
        EXPECT_EQ(r.html.find("<dt id=\"000000100100\">") != std::string::npos, c.term);
        // The key is written whether or not the line opened a term, so the entry can still be
        // looked up.
        EXPECT_NE(r.html.find("type=\"かな\">k</key>"), std::string::npos);
    }
}

TEST_F(HtmlStep, WithoutAnyIndexTheStepStopsAfterTheHeader)
{
    // A kind needs both files: these two halves are no index.
    write_file("fkindex.dat", index_line(0x10, 0, "k"));
    write_file("fhtitle.dat", "");
    // Set to true beforehand so that the checks below prove the step clears them itself.
    g_run.has_kana = g_run.has_hyoki = g_run.has_alpha = true;
    // The body file has to exist, because a missing one is reported before the indexes are looked
    // at. The log has no progress line, as the run stops before it.
    Result r = run("[10:0]語\n");
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.html, HTML_HEADER);
    EXPECT_EQ(r.log, "かな/表記/英字いずれのインデックス/見出しもありません\n"
                     "HTMLファイルの生成を中止します\n");
    EXPECT_FALSE(g_run.has_kana);
    EXPECT_FALSE(g_run.has_hyoki);
    EXPECT_FALSE(g_run.has_alpha);
}

TEST_F(HtmlStep, FilesThatCannotBeOpenedOrWritten)
{
    {
        // Members in a braced list are initialized from left to right, so the step runs before the
        // two files are read. The header is present because the HTML file is created before the
        // body is opened.
        Result r = {write_html(), read_file("TEST.html"), read_file("dictbake.log")};
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(r.html, HTML_HEADER);
        EXPECT_EQ(r.log, "本文ファイル honmon.txt がオープンできません\n");
    }
    {
        test::TempDir dir;
        // The base path is put directly before the HTML name, so it needs its own slash. The
        // directory does not exist, so creation fails; the log still goes to the current
        // directory.
        strcpy(g_run.base_path, "missing/");
        EXPECT_EQ(write_html(), -1);
        EXPECT_EQ(read_file("dictbake.log"), "HTMLファイル missing/TEST.html が新規作成できません\n");
    }
    {
        test::TempDir dir;
        // Replaces the path left by the block above, as SetUp does not run between blocks. On
        // Linux /dev/full opens normally but refuses writes as if the disk were full. The data
        // files are still found in the current directory, since the base path applies to the HTML
        // file.
        strcpy(g_run.base_path, "/dev/");
        strcpy(g_run.html_name, "full");
        write_file("fktitle.dat", "");
        write_file("fkindex.dat", index_line(0x10, 0, "k"));
        write_file("honmon.txt", "[10:0]語\n");
        // The failure is reported after the progress line, and the closing line must not follow
        // it.
        EXPECT_EQ(write_html(), -1);
        EXPECT_EQ(read_file("dictbake.log"), "HTMLファイルを生成しています...\n"
                                             "HTMLファイル /dev/full の書き込みに失敗しました\n");
    }
}

}  // namespace
