// What the preview makes of each gaiji: its character in preview/gaiji.map
// and report.json, the user's map that wins over the guesses, the sheet
// of the report in the browser, the text a copy of a page takes, and the
// search that finds a key by the character of its gaiji.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "preview/preview_support.h"

namespace {

using namespace preview_support;

// 16 rows of a bitmap as the lines of Gaiji.xml.
std::string bitmap_rows(const unsigned rows[16], int width)
{
    std::string out;
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < width; x++)
            out += (rows[y] >> (15 - x)) & 1 ? '#' : ' ';
        out += '\n';
    }
    return out;
}

// GNU Unifont's 剝 (U+525D), a blot of no character and Unifont's
// half-width a with caron (U+01CE).
const unsigned PEEL[16] = {0x2004, 0x3E04, 0x4204, 0x7C24, 0x0424, 0xFFA4, 0x0824, 0x0924,
                           0x4924, 0x2A24, 0x1C24, 0x2A24, 0xC904, 0x0904, 0x2814, 0x1008};
const unsigned BLOT[16] = {0x9A3C, 0x47E1, 0xB30D, 0x6C5A, 0x1FF0, 0xA5C3, 0x3C96, 0xE10F,
                           0x5A69, 0xC3A5, 0x0FF0, 0x96E1, 0x69C3, 0xA53C, 0xF00F, 0x3CA5};
const unsigned A_CARON[16] = {0x0000, 0x0000, 0x2400, 0x1800, 0x0000, 0x3C00, 0x4200, 0x0200,
                              0x3E00, 0x4200, 0x4200, 0x4600, 0x3A00, 0x0000, 0x0000, 0x0000};

// A book HAND whose three gaiji stand in its text and keys: 剝奪 written
// with the first (U+E000), a key with the blot (U+E001), and the half-width
// one (U+E002) in a line. Its dumps start at B121 (full width) and A125
// (half width), where GaijiMap.xml numbers from A121 and A221.
void write_book(const e2e::Book& book)
{
    book.write("dictbake.ini", "BASEPATH=out\nBOOKDIR=HAND\n");
    book.write("zgaiji.txt", "<gaijiData>\n<fontSet size=\"16X16\" start=\"B121\">\n</fontSet>\n");
    book.write("hgaiji.txt", "<gaijiData>\n<fontSet size=\"8X16\" start=\"A125\">\n</fontSet>\n");
    book.make_dir("out");
    book.write("out/GaijiMap.xml",
               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiSet>\n"
               "<gaijiMap unicode=\"#xE000\" ebcode=\"A121\"/>\n"
               "<gaijiMap unicode=\"#xE001\" ebcode=\"A122\"/>\n"
               "<gaijiMap unicode=\"#xE002\" ebcode=\"A221\"/>\n</gaijiSet>\n");
    book.write("out/Gaiji.xml",
               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiData xml:space=\"preserve\">\n"
               "<fontSet size=\"16X16\" start=\"A121\">\n"
               "<fontData ebcode=\"A121\" unicode=\"#xE000\">\n" + bitmap_rows(PEEL, 16) +
               "</fontData>\n<fontData ebcode=\"A122\" unicode=\"#xE001\">\n" + bitmap_rows(BLOT, 16) +
               "</fontData>\n</fontSet>\n<fontSet size=\"8X16\" start=\"A221\">\n"
               "<fontData ebcode=\"A221\" unicode=\"#xE002\">\n" + bitmap_rows(A_CARON, 8) +
               "</fontData>\n</fontSet>\n</gaijiData>\n");
    // 奪 is 92 44 in Shift_JIS, 表記 95 5C 8B 4C.
    book.write("out/HAND.html",
               "<html>\n<body>\n<dl>\n"
               "<dt id=\"000000010000\">&#xE000;\x92\x44</dt>\n"
               "<key title=\"&#xE000;\x92\x44\" type=\"\x95\x5C\x8B\x4C\">&#xE000;\x92\x44</key>\n"
               "<dd><p>\n <br>\nsee &#xE001; and &#xE002;\n</p></dd>\n"
               "<dt id=\"000000020000\">blot</dt>\n"
               "<key title=\"blot\" type=\"\x95\x5C\x8B\x4C\">&#xE001;x</key>\n"
               "<dd><p>\n <br>\nnothing\n</p></dd>\n</dl>\n</body>\n</html>\n");
}

// report.json without the part on the user's map.
std::string guesses_of(const std::string& report)
{
    return std::regex_replace(report, std::regex("\n\"gaiji_map\": [^\n]*"), "");
}

TEST(PreviewGaiji, EveryGaijiInTheMapAndTheReport)
{
    e2e::Book book;
    write_book(book);
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("  gaiji guesses: 1 sure, 2 not sure, 0 unknown\n"), std::string::npos) << r.out;
    // The codes of the book's dumps; 剝 sure, the blot taken for some
    // character but not sure, the half-width a with caron right but not
    // sure (a few dots tell it from its neighbours).
    std::string map = book.read("preview/gaiji.map");
    std::smatch blot;
    ASSERT_TRUE(std::regex_search(map, blot, std::regex("\nzB122\tu([0-9A-F]{4,6})\t#[^\n]+\\?\n")))
        << map;
    EXPECT_EQ(map, u8"zB121\tu525D\t#\u525D" + blot.str(0) + u8"hA125\tu01CE\t#\u01CE?\n");

    std::string report = book.read("preview/report.json");
    EXPECT_NE(report.find("\"gaiji_guesses\": {\"sure\": 1, \"unsure\": 2, \"unknown\": 0, "
                          "\"recognized\": true},\n\"gaiji_map\": null,"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(u8"\"ebcode\": \"A121\", \"width\": 16, \"uses\": 2, \"first_entry\": "
                          u8"{\"heading\": \"\uE000\u596A\", \"page\": 1, \"id\": \"000000010000\"}, "
                          u8"\"book_code\": \"zB121\", \"guess\": \"\u525D\", \"sure\": true, "
                          u8"\"candidates\": [{\"character\": \"\u525D\", \"code_point\": \"525D\", "
                          u8"\"score\": "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"book_code\": \"zB122\", \"guess\": \""), std::string::npos);
    EXPECT_NE(report.find("\"book_code\": \"hA125\", \"guess\": \"\xC7\x8E\", \"sure\": false"),
              std::string::npos);
    // Five candidates each, scores from 0 to 100.
    EXPECT_EQ(count(report, "\"character\": "), 15u);
    EXPECT_FALSE(std::regex_search(report, std::regex("\"score\": (-|[1-9][0-9][0-9][0-9]|[2-9][0-9][0-9]|1[1-9][0-9]|10[1-9])")));
}

// The preview's gaiji.map given back as the user's map changes nothing of
// the guesses; a line of the user's wins over a guess, "-" names none,
// "?" keeps a character not sure, and malformed lines are named by their
// numbers and skipped.
TEST(PreviewGaiji, TheUsersMapWinsAndGivenBackChangesNothing)
{
    e2e::Book book;
    write_book(book);
    ASSERT_EQ(preview(book, book.dir()).status, 0);
    std::string report = book.read("preview/report.json");
    std::string map = book.read("preview/gaiji.map");
    book.write("gaiji.map", map);
    Command again = preview(book, book.dir());
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_NE(again.out.find("  gaiji guesses: 1 sure, 2 not sure, 0 unknown (3 named by gaiji.map)\n"),
              std::string::npos)
        << again.out;
    std::string given_back = book.read("preview/report.json");
    EXPECT_EQ(guesses_of(given_back), guesses_of(report));
    EXPECT_NE(given_back.find("\"gaiji_map\": {\"file\": \"gaiji.map\", \"lines\": 3, "
                              "\"malformed\": {\"count\": 0, \"first\": []}},"),
              std::string::npos)
        << given_back;
    EXPECT_EQ(book.read("preview/gaiji.map"), map);

    // 剥 (U+5265) not sure for 剝, 一 for the blot in a line of lower case
    // and spaces, none for the half-width gaiji; a code of no gaiji of the
    // book is passed over.
    book.write("gaiji.map", u8"# the user's own\n\nzB121\tu5265\t#\u5265?\nzb122 u4e00\n"
                            u8"\thA125\t-\t# none\nbad line\nzB12 u4E00\nzB121 uD800\nZB123 u4E00\n");
    Command mapped = preview(book, book.dir());
    ASSERT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_EQ(mapped.err, "dictbake-preview: gaiji.map line 6 is no line of a map, skipped: bad line\n"
                          "dictbake-preview: gaiji.map line 7 is no line of a map, skipped: zB12 u4E00\n"
                          "dictbake-preview: gaiji.map line 8 is no line of a map, skipped: zB121 uD800\n");
    EXPECT_EQ(book.read("preview/gaiji.map"),
              u8"zB121\tu5265\t#\u5265?\nzB122\tu4E00\t#\u4E00\nhA125\t-\t#\n");
    std::string mapped_report = book.read("preview/report.json");
    EXPECT_NE(mapped_report.find("\"gaiji_guesses\": {\"sure\": 1, \"unsure\": 1, \"unknown\": 1, "
                                 "\"recognized\": true},\n\"gaiji_map\": {\"file\": \"gaiji.map\", "
                                 "\"lines\": 3, \"malformed\": {\"count\": 3, \"first\": [{\"line\": 6, "
                                 "\"text\": \"bad line\"}, {\"line\": 7, \"text\": \"zB12 u4E00\"}, "
                                 "{\"line\": 8, \"text\": \"zB121 uD800\"}]}},"),
              std::string::npos)
        << mapped_report;
    // The recognizer's candidates stay for the sheet.
    EXPECT_NE(mapped_report.find(u8"\"guess\": \"\u5265\", \"sure\": false, \"candidates\": [{\"character\": "
                                 u8"\"\u525D\""),
              std::string::npos)
        << mapped_report;
}

TEST(PreviewGaiji, MapLines)
{
    // Read by the preview's own reader through a user's map of one line
    // each: what the map file then says of the first gaiji.
    struct Case {
        const char* line;
        const char* then;  // the first line of preview/gaiji.map after it
    } cases[] = {
        {"zB121\tu4E00", u8"zB121\tu4E00\t#\u4E00\n"},
        {"  zb121  U4e00  #comment", u8"zB121\tu4E00\t#\u4E00\n"},
        {"zB121\tu4E00\t#?", u8"zB121\tu4E00\t#\u4E00?\n"},
        {"zB121\tu20B9F", u8"zB121\tu20B9F\t#\U00020B9F\n"},
        {"zB121\t-", u8"zB121\t-\t#\n"},
        {"zB121 u4E00x", u8"zB121\tu525D\t#\u525D\n"},  // malformed: the guess stays
        {"zB121 u110000", u8"zB121\tu525D\t#\u525D\n"},
        {"xB121 u4E00", u8"zB121\tu525D\t#\u525D\n"},
        {"zB121u4E00", u8"zB121\tu525D\t#\u525D\n"},
        {"zB121\tu000A", u8"zB121\tu525D\t#\u525D\n"},  // no control character
        {"zB121\tu003C", u8"zB121\tu003C\t#<\n"},
    };
    for (const Case& c : cases) {
        e2e::Book book;
        write_book(book);
        book.write("gaiji.map", std::string(c.line) + "\r\n");
        ASSERT_EQ(preview(book, book.dir()).status, 0) << c.line;
        std::string map = book.read("preview/gaiji.map");
        EXPECT_EQ(map.substr(0, map.find('\n') + 1), c.then) << c.line;
        if (std::string(c.line) == "zB121\tu003C") {  // the pages' text of it, escaped
            EXPECT_NE(book.read("preview/p0001.html").find("<title>&lt;</title><use href=\"#gE000\"/>"
                                                           "</svg><span class=\"gaiji-text\">&lt;</span>"),
                      std::string::npos);
        }
    }
}

// A key written with a gaiji is found by the character of a sure guess,
// and not by that of a guess not sure; a copy of the page takes the
// characters of the gaiji.
TEST(PreviewGaiji, SearchAndCopyTakeTheCharacter)
{
    SKIP_WITHOUT_CHROMIUM();
    e2e::Book book;
    write_book(book);
    ASSERT_EQ(preview(book, book.dir()).status, 0);
    std::string found = dom(book, u8"search.html?q=\u525D\u596A");
    EXPECT_NE(found.find(u8"1件"), std::string::npos) << found;
    EXPECT_NE(found.find("href=\"p0001.html#000000010000\""), std::string::npos);
    std::string blot = book.read("preview/gaiji.map").substr(book.read("preview/gaiji.map").find("zB122\tu"));
    std::string blot_character = blot.substr(blot.find('#') + 1, blot.find('?') - blot.find('#') - 1);
    EXPECT_NE(dom(book, "search.html?q=" + blot_character + "x").find(u8"はありません"), std::string::npos);

    const std::string copy =
        "var s = w.getSelection(), found = [];"
        "var parts = d.querySelectorAll('.heading, .definition .line');"
        "for (var i = 0; i < parts.length; i++) {"
        "  var range = d.createRange(); range.selectNodeContents(parts[i]);"
        "  s.removeAllRanges(); s.addRange(range); found.push(s.toString());"
        "}"
        "return found.join('|');";
    EXPECT_EQ(layout(book, "p0001.html", 1280, 800, copy),
              u8"\u525D\u596A|see " + blot_character + u8" and \u01CE|blot|nothing");

    // The user's map makes the blot 一: its key is found by it.
    book.write("gaiji.map", "zB122\tu4E00\n");
    ASSERT_EQ(preview(book, book.dir()).status, 0);
    EXPECT_NE(dom(book, u8"search.html?q=\u4E00x").find(u8"1件"), std::string::npos);
}

// The sheet of the report: every gaiji's bitmap beside its candidates,
// those not sure first; a pick of a candidate, of none or of another
// character, and the map file of the picks, saved as a download.
TEST(PreviewGaiji, SheetPicksAndSavesAMap)
{
    SKIP_WITHOUT_CHROMIUM();
    e2e::Book book;
    write_book(book);
    ASSERT_EQ(preview(book, book.dir()).status, 0);
    const std::string sheet =
        "var rows = d.querySelectorAll('.sheet-row'), out = [];"
        "for (var i = 0; i < rows.length; i++) {"
        "  var path = rows[i].querySelector('svg.sheet-bitmap path').getAttribute('d');"
        "  out.push(rows[i].id + ' ' + rows[i].className + ' ' + (path.length > 20) + ' ' +"
        "           rows[i].querySelectorAll('label.pick').length + ' ' +"
        "           rows[i].querySelector('input:checked').value.length);"
        "}"
        "var map = w.previewGaijiMap();"
        "d.querySelector('#sheet-E000 input[value=\"\"]').click();"
        "var second = d.querySelectorAll('#sheet-E001 label.pick input')[1];"
        "second.click();"
        "var other = d.querySelector('#sheet-E002 input[type=text]');"
        "other.value = '\\u01CE'; other.dispatchEvent(new Event('input'));"
        "var save = d.querySelector('a.sheet-save');"
        "return out.join(',') + '|' + map + '|' + second.value + '|' + w.previewGaijiMap() + '|' +"
        "       save.getAttribute('download') + ' ' + save.href.slice(0, 5);";
    std::string got = layout(book, "report.html", 1280, 800, sheet);
    std::string map = book.read("preview/gaiji.map");
    size_t bar = got.find('|');
    ASSERT_NE(bar, std::string::npos) << got;
    EXPECT_EQ(got.substr(0, bar), "sheet-E001 sheet-row unsure true 5 1,sheet-E002 sheet-row unsure half "
                                  "true 5 1,sheet-E000 sheet-row sure true 5 1");
    std::string rest = got.substr(bar + 1);
    EXPECT_EQ(rest.substr(0, map.size() + 1), map + "|") << "the map before the picks is the preview's";
    rest = rest.substr(map.size() + 1);
    std::string second = rest.substr(0, rest.find('|'));
    rest = rest.substr(second.size() + 1);
    char hex[16];
    snprintf(hex, sizeof hex, "%04X", (unsigned)[&] {
        const unsigned char* p = (const unsigned char*)second.c_str();
        return p[0] < 0x80 ? p[0] : p[0] < 0xE0 ? (p[0] & 0x1F) << 6 | (p[1] & 0x3F)
               : p[0] < 0xF0 ? (p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)
                             : (p[0] & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
    }());
    EXPECT_EQ(rest, "zB121\t-\t#\nzB122\tu" + std::string(hex) + "\t#" + second +
                        u8"\nhA125\tu01CE\t#\u01CE\n|gaiji.map blob:");
}

}  // namespace
