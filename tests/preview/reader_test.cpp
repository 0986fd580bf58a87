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

}  // namespace
