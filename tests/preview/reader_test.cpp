// The preview as a reader of the book uses it, on a desktop (1280 px) and
// on a phone (390 px): headless Chromium lays the pages out at those
// widths and the tests read the DOM and its figures (preview_support.h).
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "preview/preview_support.h"

namespace {

using namespace preview_support;

struct Screen {
    const char* name;
    int width;
    int height;
};
const Screen SCREENS[] = {{"desktop", 1280, 800}, {"phone", 390, 844}};

// The sample, converted and previewed.
void preview_sample(e2e::Book& book)
{
    copy_sample(book);
    ASSERT_EQ(book.run().exit_status, 0);
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
}

// A book of tools/makebook with findings of every kind (links that lead
// nowhere, unused index entries, headings without an entry, gaiji in
// headings), converted and previewed.
void preview_generated_book(e2e::Book& book, int records, int body_mib = 3)
{
    Command made = run(shell_quoted(MAKEBOOK_BINARY) + " --body-mib " + std::to_string(body_mib) +
                           " --records " + std::to_string(records) + " --seed 5 --sortcmd /usr/bin/sort " +
                           shell_quoted(book.dir()),
                       book.root());
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(book.run().exit_status, 0);
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
}

// On a phone the pages are laid out at the phone's width, and nothing of
// them is wider than the screen: not the report's tables of a book with
// findings in each, not long words of the book.
TEST(PreviewReader, PagesFitAPhone)
{
    SKIP_WITHOUT_CHROMIUM();
    e2e::Book sample;
    preview_sample(sample);
    e2e::Book large;
    preview_generated_book(large, 2500);
    const char* const viewport = "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    for (const char* page : {"index.html", "p0001.html", "search.html", "report.html"})
        EXPECT_NE(dom(sample, page).find(viewport), std::string::npos) << page;

    const char* const pages[] = {"index.html", "others.html", "p0001.html", "p0002.html",
                                 "search.html?q=a", "report.html"};
    for (const Screen& screen : SCREENS) {
        for (const char* page : pages) {
            std::string figures = layout(large, page, screen.width, screen.height,
                                         "var e = d.documentElement;"
                                         "return e.scrollWidth + \" \" + e.clientWidth;");
            std::smatch widths;
            ASSERT_TRUE(std::regex_match(figures, widths, std::regex("(\\d+) (\\d+)"))) << figures;
            EXPECT_LE(std::stoi(widths[1]), std::stoi(widths[2]))
                << page << " is wider than the " << screen.name << "'s screen";
        }
    }
}

// The words of the pages, the search and the report are Japanese: every
// label, heading, note and message has Japanese in it (book text aside),
// and report.json keeps its English names.
TEST(PreviewReader, LabelsAreJapanese)
{
    SKIP_WITHOUT_CHROMIUM();
    e2e::Book sample;
    preview_sample(sample);
    e2e::Book large;
    preview_generated_book(large, 2500);
    // Nothing checked: no log that can be read, no honmon.txt.
    e2e::Book unchecked;
    preview_sample(unchecked);
    unchecked.remove("dictbake.log");
    unchecked.make_dir("dictbake.log");
    unchecked.remove("honmon.txt");
    ASSERT_EQ(preview(unchecked, unchecked.dir()).status, 0);

    // The text of each element that labels or tells, and of the hints of
    // the fields, where it has no kana or kanji.
    const std::string english =
        "var found = [];"
        "var labels = d.querySelectorAll('nav a:not(.book):not([rel]), .pager, h1, h2:not(.heading),"
        " h3, th, caption, button, label:not(.pick), #status, p.note, p.counts');"
        "for (var i = 0; i < labels.length; i++) {"
        "  var text = labels[i].textContent;"
        "  if (!/[\\u3040-\\u30ff\\u4e00-\\u9fff]/.test(text)) found.push(labels[i].tagName + ': ' + text);"
        "}"
        "var fields = d.querySelectorAll('[placeholder], [title]:not(.key):not(.gaiji):not(.undecodable)');"
        "for (var j = 0; j < fields.length; j++) {"
        "  var hint = fields[j].getAttribute('placeholder') || fields[j].getAttribute('title');"
        "  if (!/[\\u3040-\\u30ff\\u4e00-\\u9fff]/.test(hint)) found.push('hint: ' + hint);"
        "}"
        "return d.documentElement.lang + ' ' + found.join(' | ');";
    struct Page {
        const e2e::Book* book;
        const char* page;
    };
    const Page pages[] = {
        {&sample, "index.html"},        {&sample, "p0001.html"},         {&sample, "search.html"},
        {&sample, "search.html?q=U"},   {&sample, "search.html?q=xyz"},  {&sample, "report.html"},
        {&large, "index.html"},         {&large, "others.html"},         {&large, "p0002.html"},
        {&large, "search.html?q=a"},
        {&large, "report.html"},        {&unchecked, "report.html"},
    };
    for (const Page& page : pages)
        EXPECT_EQ(layout(*page.book, page.page, 1280, 800, english), "ja ")
            << page.book->dir() << "/preview/" << page.page;

    std::string bar = dom(sample, "p0001.html");
    EXPECT_NE(bar.find(u8"<a href=\"search.html\">検索</a> <a href=\"report.html\">レポート</a>"),
              std::string::npos)
        << bar;
    EXPECT_EQ(sample.read("preview/report.json"), golden("sample-report.json"));
    std::string report = unchecked.read("preview/report.json");
    EXPECT_NE(report.find("\"headings_without_entry\": null"), std::string::npos) << report;
    EXPECT_NE(report.find("headings_without_entry not checked: honmon.txt is not there"),
              std::string::npos)
        << report;
}

// Where a reader lands. A page opens with its first entry when the text
// before it holds nothing to read (only its marker lines, as the sample
// book built by FreePWING has it); the entry, or the line of an anchor,
// that a link leads to is marked; the bar at the end of a page leads back
// to the contents and to the search, beside the pager.
TEST(PreviewReader, WhereAReaderLands)
{
    SKIP_WITHOUT_CHROMIUM();
    e2e::Book sample;
    preview_sample(sample);
    e2e::Book bare;  // the sample without the lines between its markers
    copy_sample(bare);
    std::string body = bare.read("honmon.txt");
    size_t from = body.find("[1:6f2]");
    size_t to = body.find("[1:760]");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    bare.write("honmon.txt", body.erase(from, to - from));
    ASSERT_EQ(bare.run().exit_status, 0);
    ASSERT_EQ(preview(bare, bare.dir()).status, 0);
    ASSERT_NE(bare.read("preview/p0001.html").find("<div class=\"lead-in\">"), std::string::npos);
    e2e::Book large;
    preview_generated_book(large, 2500);

    const std::string lead_in = "var blocks = d.querySelectorAll('.lead-in'), heights = [];"
                                "for (var i = 0; i < blocks.length; i++) heights.push(blocks[i].offsetHeight);"
                                "return heights.join(' ');";
    // The background of the element of id, of the line that holds it for
    // an anchor, and of another entry.
    const std::string marked = "var e = d.getElementById(w.location.hash.slice(1));"
                               "if (e.className === 'anchor') e = e.parentNode;"
                               "var other = d.querySelectorAll('.entry')[5];"
                               "return w.getComputedStyle(e).backgroundColor + ' / ' +"
                               " w.getComputedStyle(other).backgroundColor;";
    // The links of the bar after the entries.
    const std::string foot = "var bars = d.querySelectorAll('main ~ nav.bar'), links = [];"
                             "if (bars.length !== 1) return bars.length + ' bars';"
                             "var a = bars[0].querySelectorAll('a');"
                             "for (var i = 0; i < a.length; i++) links.push(a[i].getAttribute('href'));"
                             "return links.join(' ');";
    const std::regex two_colours("(rgba?\\([^)]*\\)) / (rgba?\\([^)]*\\))");
    for (const Screen& screen : SCREENS) {
        SCOPED_TRACE(screen.name);
        for (const char* page : {"p0001.html", "index.html"}) {
            EXPECT_EQ(layout(bare, page, screen.width, screen.height, lead_in), "0") << page;
            std::string shown = layout(sample, page, screen.width, screen.height, lead_in);
            EXPECT_GT(atoi(shown.c_str()), 0) << page << ": the sample's lead-in is not shown";
        }
        for (const char* target : {"p0001.html#000000020000", "p0001.html#0000000106F2"}) {
            std::string colours = layout(sample, target, screen.width, screen.height, marked);
            std::smatch match;
            ASSERT_TRUE(std::regex_match(colours, match, two_colours)) << colours;
            EXPECT_NE(match[1], match[2]) << target << " is not marked: " << colours;
        }
        std::string plain = layout(sample, "p0001.html", screen.width, screen.height,
                                   "return w.getComputedStyle(d.getElementById('000000020000'))"
                                   ".backgroundColor;");
        EXPECT_EQ(plain, "rgba(0, 0, 0, 0)") << "an entry no link led to is marked";

        EXPECT_EQ(layout(large, "p0002.html", screen.width, screen.height, foot),
                  "index.html search.html p0001.html p0003.html");
        EXPECT_EQ(layout(large, "index.html", screen.width, screen.height, foot),
                  "index.html search.html p0002.html");
        EXPECT_EQ(layout(sample, "p0001.html", screen.width, screen.height, foot),
                  "index.html search.html");
    }
}

// Whether text holds a private-use code point in UTF-8 (a gaiji's raw
// character, which a browser shows as a box).
bool has_private_use(const std::string& text)
{
    for (size_t i = 0; i + 2 < text.size(); i++) {
        unsigned char a = (unsigned char)text[i], b = (unsigned char)text[i + 1];
        if ((a == 0xEE || (a == 0xEF && b <= 0xA3)) && b >= 0x80)
            return true;  // U+E000..U+F8FF
        if ((a == 0xF3 && b >= 0xB0) || a == 0xF4)
            return true;  // U+F0000 on
    }
    return false;
}

// The book's text in the report (headings, keys, lines) is drawn as on the
// pages: each gaiji from its bitmap, one without a bitmap as the missing
// mark; never as the raw private-use character.
TEST(PreviewReader, ReportDrawsTheBooksTextAsThePagesDo)
{
    e2e::Book large;
    preview_generated_book(large, 2500);
    std::string report = large.read("preview/report.html");
    EXPECT_FALSE(has_private_use(report)) << "report.html shows gaiji as raw characters";
    EXPECT_NE(without_guesses(report).find("<svg class=\"gaiji\" width=\"1em\" height=\"1em\"><use href=\"#gE"),
              std::string::npos);

    // A heading with a gaiji of a bitmap and one without, named by each
    // table of entries: a link that leads nowhere, an undecodable byte,
    // the gaiji it uses.
    e2e::Book book;
    book.write("dictbake.ini", "BASEPATH=out\nBOOKDIR=HAND\n");
    book.make_dir("out");
    book.write("out/GaijiMap.xml", "<?xml version=\"1.0\"?>\n<gaijiSet>\n"
                                   "<gaijiMap unicode=\"#xE000\" ebcode=\"A121\"/>\n</gaijiSet>\n");
    book.write("out/Gaiji.xml", "<?xml version=\"1.0\"?>\n<gaijiData>\n"
                                "<fontSet size=\"16X16\" start=\"A121\">\n"
                                "<fontData ebcode=\"A121\" unicode=\"#xE000\">\n##\n</fontData>\n"
                                "</fontSet>\n</gaijiData>\n");
    book.write("out/HAND.html", "<html>\n<body>\n<dl>\n"
                                "<dt id=\"000000010000\">\x82\xAD&#xE000;\x82\xE7&#xE003;</dt>\n"
                                "<dd><p>\n <br>\nx\xFD<a href=\"#000000090000\">gone</a>\n"
                                "</p></dd>\n</dl>\n</body>\n</html>\n");
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string html = without_guesses(book.read("preview/report.html"));
    const std::string heading = u8"く<svg class=\"gaiji\" width=\"1em\" height=\"1em\"><use href=\"#gE000\"/>"
                                u8"</svg>ら<span class=\"gaiji missing\" title=\"U+E003\">〓</span>";
    EXPECT_EQ(count(html, "<a class=\"link\" href=\"p0001.html#000000010000\">" + heading + "</a>"), 4u)
        << html;  // the link, the byte, the two gaiji
    EXPECT_NE(html.find("<symbol id=\"gE000\" viewBox=\"0 0 16 16\">"), std::string::npos);
    EXPECT_FALSE(has_private_use(html));
    // report.json keeps the characters.
    EXPECT_NE(book.read("preview/report.json").find(u8"\"heading\": \"く\uE000ら\uE003\""),
              std::string::npos);

    SKIP_WITHOUT_CHROMIUM();
    for (const Screen& screen : SCREENS) {
        std::string drawn = layout(book, "report.html", screen.width, screen.height,
                                   "var uses = d.querySelectorAll('td svg.gaiji use'), ok = 0;"
                                   "for (var i = 0; i < uses.length; i++)"
                                   "  if (uses[i].getBoundingClientRect().width > 0 &&"
                                   "      d.querySelector(uses[i].getAttribute('href'))) ok++;"
                                   "return ok + ' of ' + uses.length;");
        EXPECT_EQ(drawn, "5 of 5") << screen.name;  // four headings and the gaiji's own cell
    }
}

// The links of the contents in a page: first character (the query of
// the link) and its keys.
std::vector<std::pair<std::string, long long>> first_links(const std::string& page)
{
    std::vector<std::pair<std::string, long long>> links;
    std::regex link("<a href=\"search\\.html\\?q=([^\"]*)\">.*?<span class=\"count\">(\\d+)</span></a>");
    for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it)
        links.push_back({(*it)[1], std::stoll((*it)[2])});
    return links;
}

// The contents of a large book, as the of 12,903 entries with
// thousands of first characters: the first screen of index.html shows
// the kana and the Latin table and the way to the other characters, not a
// wall of links before the first entry; others.html holds the rest, each
// first character once, gaiji drawn.
TEST(PreviewReader, ContentsOfALargeBookFitTheFirstScreen)
{
    e2e::Book large;
    preview_generated_book(large, 13000, 6);

    // Every key is under one first character of one of the two pages.
    std::string index = large.read("preview/index.html");
    std::string others = large.read("preview/others.html");
    auto on_index = first_links(index);
    auto on_others = first_links(others);
    EXPECT_LE(on_index.size(), 150u);
    EXPECT_GT(on_others.size(), 2000u);
    std::set<std::string> firsts;
    long long keys = 0;
    for (const auto* links : {&on_index, &on_others}) {
        for (const auto& link : *links) {
            EXPECT_TRUE(firsts.insert(link.first).second) << link.first << " twice";
            keys += link.second;
        }
    }
    std::smatch total;
    std::string search = large.read("preview/search/index.js");
    ASSERT_TRUE(std::regex_search(search, total, std::regex("keys: (\\d+)")));
    EXPECT_EQ(keys, std::stoll(total[1]));
    EXPECT_NE(others.find("<h2 id=\"kanji\">"), std::string::npos);
    EXPECT_NE(others.find("<h2 id=\"gaiji\">"), std::string::npos);
    EXPECT_FALSE(has_private_use(others));

    SKIP_WITHOUT_CHROMIUM();
    // Where the tables and the way to the rest end, below the top of the
    // window, and how many links to the search the page has.
    const std::string screen_figures =
        "function bottom(selector) { var e = d.querySelector(selector);"
        "  return e ? Math.round(e.getBoundingClientRect().bottom) : -1; }"
        "var links = d.querySelectorAll('a[href^=\"search.html?q=\"]').length;"
        "return [bottom('table.kana'), bottom('.latin'), bottom('.contents a[href=\"others.html\"]'),"
        " bottom('.contents .others'), links].join(' ');";
    for (const Screen& screen : SCREENS) {
        std::string figures = layout(large, "index.html", screen.width, screen.height, screen_figures);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(figures, parts, std::regex("(-?\\d+) (-?\\d+) (-?\\d+) (-?\\d+) (\\d+)")))
            << figures;
        const char* const names[] = {"", "the kana table", "the Latin table", "the link to the rest",
                                     "the groups of the rest"};
        for (int i = 1; i <= 4; i++) {
            EXPECT_GT(std::stoi(parts[i]), 0) << screen.name << ": no " << names[i];
            EXPECT_LE(std::stoi(parts[i]), screen.height)
                << screen.name << ": " << names[i] << " is below the first screen";
        }
        EXPECT_EQ(std::stoul(parts[5]), on_index.size()) << screen.name;
    }
}

// A book by hand whose written-form keys are keys[i], ten to an entry.
void write_key_book(e2e::Book& book, const std::vector<std::string>& keys)
{
    write_gaiji_less_book(book);
    std::string html = "<html>\n<body>\n<dl>\n";
    for (size_t i = 0; i < keys.size(); i++) {
        char id[16];
        snprintf(id, sizeof id, "%08X0000", (unsigned)(0x10000 + i / 10));
        if (i % 10 == 0)
            html += std::string(i > 0 ? "<dd><p>\nt\n</p></dd>\n" : "") + "<dt id=\"" + id + "\">e</dt>\n";
        html += "<key title=\"e\" type=\"\x95\x5C\x8B\x4C\">" + keys[i] + "</key>\n";
    }
    book.write("out/HAND.html", html + "<dd><p>\nt\n</p></dd>\n</dl>\n</body>\n</html>\n");
}

// The search tells how many keys begin with the query and shows them 200
// to a page, with the way to the pages before and after; accents fold as
// case, width and kana do (café finds CAFE, and CAFE finds Café).
TEST(PreviewReader, SearchCountsItsHitsAndPagesThem)
{
    // 1,810 keys, two shards: 300 before, the 1,460 of "cafe" across the
    // shards' border, 50 after. A key with é is written as a reference.
    std::vector<std::string> keys;
    char key[32];
    for (int i = 0; i < 300; i++) {
        snprintf(key, sizeof key, "abc%04d", i);
        keys.push_back(key);
    }
    for (int i = 0; i < 1450; i++) {
        snprintf(key, sizeof key, "CAFE%04d", i);
        keys.push_back(key);
    }
    for (int i = 0; i < 10; i++)
        keys.push_back("Caf&#xE9; au lait " + std::to_string(i));
    for (int i = 0; i < 50; i++)
        keys.push_back("zz" + std::to_string(i));
    e2e::Book book;
    write_key_book(book, keys);
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(book.exists("preview/search/s0002.js"));
    EXPECT_FALSE(book.exists("preview/search/s0003.js"));

    SKIP_WITHOUT_CHROMIUM();
    // The status, the keys shown (first and last, and how many) and the
    // links to the pages of hits before and after.
    const std::string hits = "var keys = d.querySelectorAll('#results .key');"
                             "var links = d.querySelectorAll('#more a'), more = [];"
                             "for (var i = 0; i < links.length; i++)"
                             "  more.push(links[i].textContent + '=' + links[i].getAttribute('href'));"
                             "return d.getElementById('status').textContent + ' | ' + keys.length +"
                             " (keys.length ? ' ' + keys[0].textContent + ' .. ' +"
                             " keys[keys.length - 1].textContent : '') + ' | ' + more.join(' ');";
    struct Case {
        const char* query;  // as the address gives it
        const char* shown;
    };
    const Case cases[] = {
        {"caf%C3%A9",  // café
         u8"「café」で始まるキー 1,460件のうち 1〜200件目: | 200 Café au lait 0 .. CAFE0189 | "
         u8"次の200件 →=search.html?q=caf%C3%A9&page=2"},
        {"CAF%C3%89&page=2",  // CAFÉ
         u8"「CAFÉ」で始まるキー 1,460件のうち 201〜400件目: | 200 CAFE0190 .. CAFE0389 | "
         u8"← 前の200件=search.html?q=CAF%C3%89&page=1 次の200件 →=search.html?q=CAF%C3%89&page=3"},
        {"%EF%BD%83%EF%BD%81%EF%BD%86%EF%BD%85&page=8",  // ｃａｆｅ
         u8"「ｃａｆｅ」で始まるキー 1,460件のうち 1,401〜1,460件目: | 60 CAFE1390 .. CAFE1449 | "
         u8"← 前の200件=search.html?q=%EF%BD%83%EF%BD%81%EF%BD%86%EF%BD%85&page=7"},
        {"cafe%20au", u8"「cafe au」で始まるキー 10件: | 10 Café au lait 0 .. Café au lait 9 | "},
        {"cafe1", u8"「cafe1」で始まるキー 450件のうち 1〜200件目: | 200 CAFE1000 .. CAFE1199 | "
                  u8"次の200件 →=search.html?q=cafe1&page=2"},
        {"zz", u8"「zz」で始まるキー 50件: | 50 zz0 .. zz9 | "},
        {"caff", u8"「caff」で始まるキーはありません。 | 0 | "},
    };
    for (const Screen& screen : SCREENS) {
        for (const Case& c : cases)
            EXPECT_EQ(layout(book, std::string("search.html?q=") + c.query, screen.width,
                             screen.height, hits),
                      c.shown)
                << screen.name << ": " << c.query;
    }
}

}  // namespace
