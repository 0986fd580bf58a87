// The preview as a reader of the book uses it, on a desktop (1280 px) and
// on a phone (390 px): headless Chromium lays the pages out at those
// widths and the tests read the DOM and its figures (preview_support.h).
#include <gtest/gtest.h>

#include <regex>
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
void preview_generated_book(e2e::Book& book, int records)
{
    Command made = run(shell_quoted(MAKEBOOK_BINARY) + " --body-mib 3 --records " +
                           std::to_string(records) + " --seed 5 --sortcmd /usr/bin/sort " +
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

    const char* const pages[] = {"index.html", "p0001.html", "p0002.html", "search.html?q=a",
                                 "report.html"};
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
        " h3, th, caption, button, label, #status, p.note, p.counts');"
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
        {&large, "index.html"},         {&large, "p0002.html"},          {&large, "search.html?q=a"},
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

}  // namespace
