// dictbake-preview end to end: the sample book and a generated book are
// converted by the real dictbake, previewed by the real dictbake-preview,
// and the pages are loaded in headless Chromium, whose rendered DOM
// (--dump-dom) the tests read (preview_support.h).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "e2e/harness.h"
#include "preview/preview_support.h"

namespace {

using namespace preview_support;

// Every file of the book directory outside preview/ with its bytes.
std::string snapshot(const e2e::Book& book)
{
    Command listing = run("cd " + shell_quoted(book.dir()) +
                              " && find . -path ./preview -prune -o -type f -print | sort",
                          book.root());
    std::string all = listing.out;
    size_t start = 0;
    for (size_t end; (end = listing.out.find('\n', start)) != std::string::npos; start = end + 1)
        all += e2e::read_file(book.path(listing.out.substr(start, end - start)));
    return all;
}

TEST(PreviewSample, ReportAndSummaryWithoutTouchingTheConversion)
{
    e2e::Book book;
    copy_sample(book);
    ASSERT_EQ(book.run().exit_status, 0);
    std::string before = snapshot(book);

    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(u8"天気ことば見本\n  entries 6 on 1 page\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Preview: " + book.dir() + "/preview/index.html\n"), std::string::npos)
        << r.out;
    // Given from elsewhere, the path it ends with is absolute too.
    Command relative = run("cd " + shell_quoted(book.root()) + " && " +
                               shell_quoted(DICTBAKE_PREVIEW_BINARY) + " book",
                           book.root());
    ASSERT_EQ(relative.status, 0) << relative.err;
    const std::string last = "Preview: " + book.dir() + "/preview/index.html\n";
    EXPECT_EQ(relative.out.substr(relative.out.size() - std::min(relative.out.size(), last.size())),
              last);
    EXPECT_EQ(book.read("preview/report.json"), golden("sample-report.json"));
    EXPECT_EQ(snapshot(book), before) << "the preview changed files of the conversion";
    // Opened from disk, pages may load data through script elements only.
    Command loads = run("grep -rlE 'fetch\\(|XMLHttpRequest|import\\(' " +
                            shell_quoted(book.path("preview")),
                        book.root());
    EXPECT_EQ(loads.out, "");
    EXPECT_NE(book.read("preview/search.html").find("<script src="), std::string::npos);

    // A second preview writes the same files.
    std::string page = book.read("preview/p0001.html");
    ASSERT_EQ(preview(book, book.dir()).status, 0);
    EXPECT_EQ(book.read("preview/p0001.html"), page);
}

// An input that is there but cannot be read to its end (here a directory
// in its place) makes the findings taken from it "not checked", never 0.
TEST(PreviewSample, AnInputThatCannotBeReadIsNotChecked)
{
    struct Case {
        const char* input;
        const char* json;  // the findings, as report.json writes them
        const char* note;
        const char* summary;
    };
    const Case cases[] = {
        {"honmon.txt", "\"headings_without_entry\": null", "not checked: honmon.txt cannot be read",
         "headings without an index entry: not checked (honmon.txt cannot be read)"},
        {"fkindex.dat", "\"headings_without_entry\": null", "not checked: fkindex.dat cannot be read",
         "headings without an index entry: not checked (fkindex.dat cannot be read)"},
        {"dictbake.log",
         "\"unused_index_entries\": null,\n\"invalid_lines\": null,\n\"cut_by_dictbake\": null,\n"
         "\"entries_without_term\": null",
         "entries_without_term not checked: dictbake.log cannot be read",
         "dictbake.log: not checked (it cannot be read)"},
    };
    for (const Case& c : cases) {
        e2e::Book book;
        copy_sample(book);
        ASSERT_EQ(book.run().exit_status, 0);
        book.remove(c.input);
        book.make_dir(c.input);
        Command r = preview(book, book.dir());
        ASSERT_EQ(r.status, 0) << c.input << ": " << r.err;
        std::string report = book.read("preview/report.json");
        EXPECT_NE(report.find(c.json), std::string::npos) << c.input << ": " << report;
        EXPECT_NE(report.find(c.note), std::string::npos) << c.input << ": " << report;
        EXPECT_NE(book.read("preview/report.html").find(u8"<span class=\"count\">未確認</span>"),
                  std::string::npos)
            << c.input;
        EXPECT_NE(r.out.find(c.summary), std::string::npos) << c.input << ": " << r.out;
    }
}

TEST(PreviewSample, NoConversionIsAClearFailure)
{
    e2e::Book book;
    Command r = preview(book, book.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no dictbake.ini in " + book.dir()), std::string::npos) << r.err;

    copy_sample(book);
    r = preview(book, book.dir());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("out/SAMPLE.html is not there: convert the book first"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(book.exists("dictbake.log"));
    EXPECT_FALSE(book.exists("preview"));
}

// --help and --version print their text and exit 0, usage errors exit 2
// with the usage on standard error; none of them writes a file.
TEST(PreviewSample, CommandLine)
{
    e2e::Book book;
    copy_sample(book);
    ASSERT_EQ(book.run().exit_status, 0);
    std::string before = snapshot(book);
    const std::string dir = shell_quoted(book.dir());
    const std::string usage = "usage: dictbake-preview [DIR]\n";
    struct Case {
        std::string args;
        int status;
        std::string out;  // the start of standard output
        std::string err;  // the start of standard error
    };
    const Case cases[] = {
        {"--help", 0, usage, ""},
        {"-h", 0, usage, ""},
        {dir + " --help", 0, usage, ""},
        {"--version", 0, "dictbake-preview " DICTBAKE_VERSION "\n", ""},
        {"-x", 2, "", "dictbake-preview: unknown option\n" + usage},
        {dir + " " + dir, 2, "", "dictbake-preview: give one directory at most\n" + usage},
    };
    for (const Case& c : cases) {
        Command r = run(shell_quoted(DICTBAKE_PREVIEW_BINARY) + " " + c.args, book.root());
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.args;
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.args;
        EXPECT_EQ(r.out.empty(), c.out.empty()) << c.args;
        EXPECT_EQ(r.err.empty(), c.err.empty()) << c.args;
    }
    EXPECT_FALSE(book.exists("preview"));
    EXPECT_EQ(snapshot(book), before);
}

TEST(PreviewSample, PagesInTheBrowser)
{
    SKIP_WITHOUT_CHROMIUM();
    e2e::Book book;
    copy_sample(book);
    ASSERT_EQ(book.run().exit_status, 0);
    ASSERT_EQ(preview(book, book.dir()).status, 0);

    std::string page = dom(book, "p0001.html");
    EXPECT_EQ(count(page, "class=\"entry\""), 6u);
    EXPECT_NE(page.find(u8"<h2 class=\"heading\">あめ【雨】</h2>"), std::string::npos);
    EXPECT_NE(page.find(u8"<li class=\"key kana\">あめ</li><li class=\"key hyoki\">雨</li>"
                        u8"<li class=\"key alpha\">rain</li>"),
              std::string::npos);
    EXPECT_NE(page.find(u8"<li class=\"key hyoki\">スコール</li>"
                        u8"<li class=\"key kana auto\">スコール</li>"),
              std::string::npos);
    // Indented definition lines, and the lead-in with its anchor.
    EXPECT_NE(page.find(u8"<div class=\"line i1\">空気が動くこと。"), std::string::npos);
    EXPECT_NE(page.find(u8"<div class=\"lead-in\">"), std::string::npos);
    EXPECT_NE(page.find(u8"<span class=\"anchor\" id=\"0000000106F2\"></span>この辞典は"),
              std::string::npos);
    // Gaiji from their bitmaps at the text's height: the umbrella full
    // width, the small sun half width, each with the character the
    // recognizer takes it for (the umbrella not sure) as its title and as
    // the text a copy takes.
    EXPECT_NE(page.find(u8"水のつぶ。<svg class=\"gaiji\" width=\"1em\" height=\"1em\" "
                        u8"aria-hidden=\"true\"><title>\u2602?</title><use href=\"#gE000\"></use></svg>"
                        u8"<span class=\"gaiji-text\">\u2602</span>をさして"),
              std::string::npos);
    EXPECT_NE(page.find(u8"<svg class=\"gaiji half\" width=\"0.5em\" height=\"1em\" aria-hidden=\"true\">"
                        u8"<title>\u2600</title><use href=\"#gE002\"></use></svg><span class=\"gaiji-text\">\u2600</span>"),
              std::string::npos);
    EXPECT_NE(page.find("<symbol id=\"gE000\" viewBox=\"0 0 16 16\"><path d=\"M7 0h1v1h-1zM4 1h7v1h-7z"),
              std::string::npos);
    EXPECT_NE(page.find("<symbol id=\"gE002\" viewBox=\"0 0 8 16\">"), std::string::npos);
    // A link on its own page stays; index.html sends it to the page.
    EXPECT_NE(page.find(u8"<a class=\"link\" href=\"#000000020000\">くも</a>"), std::string::npos);
    std::string index = dom(book, "index.html");
    EXPECT_NE(index.find(u8"<a class=\"link\" href=\"p0001.html#000000020000\">くも</a>"),
              std::string::npos);
    EXPECT_NE(index.find(u8"<a href=\"search.html?q=%E3%81%82\">あ<span class=\"count\">1</span></a>"),
              std::string::npos);

    // A search given in the address finds its entry, by kana or by
    // katakana, and Latin keys in either case.
    std::string found = dom(book, "search.html?q=%E3%81%82%E3%82%81");  // あめ
    EXPECT_NE(found.find(u8"<a class=\"result\" href=\"p0001.html#000000010762\">"
                         u8"<span class=\"key kana\">あめ</span></a>"),
              std::string::npos)
        << found;
    found = dom(book, "search.html?q=%E3%81%99%E3%81%93");  // すこ
    EXPECT_EQ(count(found, "href=\"p0001.html#0000000200D6\""), 2u) << found;
    found = dom(book, "search.html?q=U");
    EXPECT_NE(found.find(u8"「U」で始まるキー 2件"), std::string::npos) << found;
    found = dom(book, "search.html?q=xyz");
    EXPECT_NE(found.find(u8"「xyz」で始まるキーはありません。"), std::string::npos);
}

TEST(PreviewSample, MarkupFromADumpIsShownAsText)
{
    SKIP_WITHOUT_CHROMIUM();
    e2e::Book book;
    copy_sample(book);
    // A kana key, a heading and a body line with markup of their own. The
    // dump's tags are six bytes, so an "<" of the text lands in the HTML
    // behind another byte, as it does here.
    std::string kana_index = book.read("fkindex.txt");
    std::string heading = "\x82\xA9\x82\xBA";  // かぜ
    size_t at = kana_index.find(heading + "[4]");
    ASSERT_NE(at, std::string::npos);
    kana_index.replace(at, heading.size(), "x<script>alert(1)</script>" + heading);
    book.write("fkindex.txt", kana_index);
    std::string body = book.read("honmon.txt");
    at = body.find(heading + "\x81\x79");  // かぜ【
    ASSERT_NE(at, std::string::npos);
    body.replace(at, heading.size(), "x<script>alert(2)</script>");
    book.write("honmon.txt", body);
    ASSERT_EQ(book.run().exit_status, 0);
    ASSERT_NE(book.read("out/SAMPLE.html").find("</script>"), std::string::npos)
        << "the HTML should carry the markup for this test";

    ASSERT_EQ(preview(book, book.dir()).status, 0);
    std::string page = dom(book, "p0001.html");
    // Only the page's own three scripts.
    EXPECT_EQ(count(page, "<script"), 3u) << page;
    EXPECT_NE(page.find("alert(2)&lt;/script&gt;"), std::string::npos) << page;
    EXPECT_NE(page.find("alert(1)&lt;/script&gt;"), std::string::npos) << page;
    std::string found = dom(book, "search.html?q=x");
    EXPECT_EQ(count(found, "<script"), 3u + 1u) << found;  // and the shard it loaded
    EXPECT_NE(found.find("alert(1)&lt;/script&gt;"), std::string::npos) << found;
}

// A conversion written by hand: the HTML of dictbake with the cases the
// page pass must take apart, and the gaiji files.
TEST(PreviewHandmade, FindingsOfTheReport)
{
    e2e::Book book;
    book.write("dictbake.ini", "BASEPATH=out\nBOOKDIR=HAND\n");
    book.make_dir("out");
    book.write("out/GaijiMap.xml",
               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiSet>\n"
               "<gaijiMap unicode=\"#xE000\" ebcode=\"A121\"/>\n"
               "<gaijiMap unicode=\"#xE001\" ebcode=\"A122\"/>\n</gaijiSet>\n");
    book.write("out/Gaiji.xml",
               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiData xml:space=\"preserve\">\n"
               "<fontSet size=\"16X16\" start=\"A121\">\n"
               "<fontData ebcode=\"A121\" unicode=\"#xE000\">\n##\n</fontData>\n"
               "<fontData ebcode=\"A122\" unicode=\"#xE001\">\n #\n</fontData>\n"
               "</fontSet>\n</gaijiData>\n");
    book.write("out/HAND.html",
               "<html>\n<head>\n</head>\n<body>\n<dl>\n"
               "<p>\nlead\n</p>\n"
               "<dt id=\"000000010000\">one</dt>\n"
               "<key title=\"one\" type=\"\x82\xA9\x82\xC8\">one</key>\n"
               "<dd><p>\n <br>\n"
               "&#x1f09;&#x00;&#x03;a&#xE000;b&#xE005;c\xFD<a href=\"#000000090000\">gone</a>"
               "<a href=\"#000000010000\">here</a>\n"
               "</p>\n<p>\n"
               "<key title=\"long title\x81\x42\nend\" type=\"\x95\x5C\x8B\x4C\">two</key>\n"
               "<key title=\"long title\x81\x42\nend\" type=\"\x82\xA9\x82\xC8\">two</key>\n"
               "&#x1f09;&#x00;&#x0c;para<br>\n<br>\nlast\n</dl>\n</body>\n</html>\n");
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string report = book.read("preview/report.json");
    EXPECT_NE(report.find("\"entries\": 2,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"keys\": {\"kana\": 1, \"hyoki\": 0, \"alpha\": 1, \"autokana\": 1}"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"links\": 2,\n\"unresolved_links\": {\"count\": 1, \"first\": [\n  "
                          "{\"target\": \"000000090000\", \"entry\": {\"heading\": \"one\", \"page\": 1, "
                          "\"id\": \"000000010000\"}}]}"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"gaiji_unused\": {\"count\": 1, \"list\": [\n  {\"code\": \"E001\""),
              std::string::npos);
    EXPECT_NE(report.find("\"gaiji_without_bitmap\": {\"count\": 1, \"uses\": 1, \"list\": [\n  "
                          "{\"code\": \"E005\", \"ebcode\": \"\", \"width\": 0, \"uses\": 1"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"undecodable\": {\"count\": 1, \"first\": [\n  {\"bytes\": \"FD\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"headings_without_entry\": null"), std::string::npos);
    EXPECT_NE(report.find("dictbake.log is not there"), std::string::npos);

    std::string page = without_guesses(book.read("preview/p0001.html"));
    EXPECT_NE(page.find("<div class=\"lead-in\">\n<div class=\"line\">lead</div>\n</div>"),
              std::string::npos)
        << page;
    // The first definition line (the term's) is dropped; indent 3 is two
    // characters; the missing gaiji and the undecodable byte are markers.
    EXPECT_NE(page.find("<div class=\"definition\">\n<div class=\"line i2\">a<svg class=\"gaiji\" "
                        "width=\"1em\" height=\"1em\"><use href=\"#gE000\"/></svg>b"
                        "<span class=\"gaiji missing\" title=\"U+E005\">\xE3\x80\x93</span>c"
                        "<span class=\"undecodable\" title=\"FD\">\xEF\xBF\xBD</span>"
                        "<a class=\"link\" href=\"#000000090000\">gone</a>"),
              std::string::npos)
        << page;
    // An entry without a term, its title over a soft break, an indent of
    // 11 characters, a blank line kept.
    EXPECT_NE(page.find("<div class=\"entry paragraph\" id=\"e2\">\n<ul class=\"keys\">"
                        "<li class=\"key alpha\" title=\"long title\xE3\x80\x82" "end\">two</li>"
                        "<li class=\"key kana auto\" title=\"long title\xE3\x80\x82" "end\">two</li></ul>\n"
                        "<div class=\"definition\">\n<div class=\"line\" style=\"margin-left:11em\">para</div>\n"
                        "<div class=\"line\"></div>\n<div class=\"line\">last</div>"),
              std::string::npos)
        << page;
}

// dictbake's log names what it cut and the entries it gave no term; the
// report counts them, a line cut in two places once, with the positions.
TEST(PreviewHandmade, CutsAndEntriesWithoutATermFromTheLog)
{
    using e2e::repeat;
    e2e::Book book;
    book.write("dictbake.ini", "BASEPATH=out\nBOOKDIR=HAND\nSORTCMD=/usr/bin/sort\n");
    book.write("zgaiji.txt", "<fontSet size=\"16X16\" start=\"A121\">\n<fontData ebcode=\"A121\">\n #\n");
    book.write("honmon.txt", "[10:0]<1F41><0100>語<1F61><1F42>" + repeat("あ", 600) + "<1F62>[10:0]" +
                                repeat("<A121>", 10000) + "\n"
                                "[10:400]<1F41><0100>" + repeat("漢", 129) + "<1F61>説明\n"
                                "[10:600]<1F41><0100>次<1F61>\n");
    book.write("fkindex.txt", "ID=C0\nご[1]\t[10:0][10:0]\nかん[2]\t[10:400][10:400]\n" +
                                  repeat("つ", 130) + "[3]\t[10:600][10:600]\n");
    book.write("fktitle.txt", "");
    ASSERT_EQ(book.run().exit_status, 0);
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string report = book.read("preview/report.json");
    EXPECT_NE(report.find("\"cut_by_dictbake\": {\"count\": 2, \"first\": [\n"
                          "  {\"file\": \"fkindex.txt\", \"position\": \"00000010:0600\", \"what\": \"kana key\"},\n"
                          "  {\"file\": \"honmon.txt\", \"position\": \"00000010:0000\", "
                          "\"what\": \"converted line, link text\"}]}"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"entries_without_term\": {\"count\": 1, \"first\": [\n"
                          "  {\"position\": \"00000010:0400\"}]}"),
              std::string::npos)
        << report;
    EXPECT_NE(r.out.find("2 cut by dictbake, 1 entries without a term"), std::string::npos) << r.out;
    std::string html = book.read("preview/report.html");
    EXPECT_NE(html.find(u8"<h2>dictbake が切り詰めたもの <span class=\"count\">2</span></h2>"),
              std::string::npos);
    EXPECT_NE(html.find(u8"<td>かなキー</td>"), std::string::npos) << html;
    EXPECT_NE(html.find(u8"<td>変換後の行、リンク文字列</td>"), std::string::npos) << html;
    EXPECT_NE(html.find(u8"<h2>見出しのない項目 <span class=\"count\">1</span></h2>"),
              std::string::npos);
}

// Lines whose rendering fills more than a batch, read in pieces: every
// byte comes through, escaped or as a marker.
// A page takes no further entry once its entries took 512 KiB of the HTML
// file: 40 entries of about 20 KB make two pages, the first ending with
// the entry that takes it past.
TEST(PreviewHandmade, LongEntriesMakeShorterPages)
{
    e2e::Book book;
    write_gaiji_less_book(book);
    std::string html = "<html>\n<body>\n<dl>\n";
    std::string text(20000, 'x');
    for (int i = 0; i < 40; i++) {
        char id[16];
        snprintf(id, sizeof id, "%08X0000", 0x10000 + i);
        html += std::string("<dt id=\"") + id + "\">e</dt>\n<dd><p>\n" + text + "<br>\n</p></dd>\n";
    }
    book.write("out/HAND.html", html + "</dl>\n</body>\n</html>\n");
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(book.read("preview/report.json").find("\"pages\": 2,"), std::string::npos);
    // 27 entries of 20,052 bytes of HTML each pass 524,288 bytes.
    EXPECT_EQ(count(book.read("preview/p0001.html"), "class=\"entry\""), 27u);
    EXPECT_EQ(count(book.read("preview/p0002.html"), "class=\"entry\""), 13u);
}

TEST(PreviewHandmade, LinesLargerThanABatch)
{
    e2e::Book book;
    write_gaiji_less_book(book);
    std::string quotes;
    for (int i = 0; i < 70000; i++)
        quotes += "a'\xFD";
    book.write("out/HAND.html",
               "<html>\n<body>\n<dl>\n<dt id=\"000000010000\">one</dt>\n"
               "<key title=\"one\" type=\"\x82\xA9\x82\xC8\">one</key>\n<dd><p>\n" +
                   quotes + "<br>\n" + std::string(140000, '\xFD') + "\n</p></dd>\n</dl>\n</body>\n</html>\n");
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string report = book.read("preview/report.json");
    EXPECT_NE(report.find("\"undecodable\": {\"count\": 210000,"), std::string::npos) << report;
    std::string page = book.read("preview/p0001.html");
    EXPECT_EQ(count(page, "a&#39;<span class=\"undecodable\""), 70000u);
    EXPECT_EQ(count(page, "class=\"undecodable\""), 210000u);

    // A line of bare "<" (each a piece of its own, ten bytes rendered)
    // whose rendering outgrows the page pass's buffer for a line.
    book.write("out/HAND.html",
               "<html>\n<body>\n<dl>\n<dt id=\"000000010000\">one</dt>\n<dd><p>\n" +
                   std::string(300000, '<') + "\n</p></dd>\n</dl>\n</body>\n</html>\n");
    r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(book.read("preview/p0001.html"), "&lt;"), 300000u);
}

// A shard whose rows outrun the buffer its writer takes them in: written
// in parts into one file, every row in order.
TEST(PreviewHandmade, AShardLargerThanItsWritersBuffer)
{
    e2e::Book book;
    write_gaiji_less_book(book);
    std::string html = "<html>\n<body>\n<dl>\n<dt id=\"000000010000\">one</dt>\n";
    std::string rows;
    std::string title(1000, 't');  // keys and titles of 1,000 bytes: 1.8 MB of rows
    for (int i = 0; i < 600; i++) {
        std::string key = std::to_string(100 + i) + std::string(997, 'x');
        html += "<key title=\"" + title + "\" type=\"\x82\xA9\x82\xC8\">" + key + "</key>\n";
        rows += (i > 0 ? ",\n" : "") + ("[\"" + key + "\",\"k\",1,\"000000010000\",\"" + title + "\"]");
    }
    book.write("out/HAND.html", html + "<dd><p>\ntext\n</p></dd>\n</dl>\n</body>\n</html>\n");
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string shard = book.read("preview/search/s0001.js");
    EXPECT_TRUE(shard == "previewShard(1, [\n" + rows + "\n]);\n") << shard.size() << " bytes";
    EXPECT_FALSE(book.exists("preview/search/s0002.js"));
}

// A line feed written as a reference in a key or its title stays in one
// record: the key is found by the search.
TEST(PreviewHandmade, AKeyWithALineFeedIsSearchedLikeAnyOther)
{
    e2e::Book book;
    write_gaiji_less_book(book);
    book.write("out/HAND.html",
               "<html>\n<body>\n<dl>\n<dt id=\"000000010000\">one</dt>\n"
               "<key title=\"t&#x0A;u\" type=\"\x82\xA9\x82\xC8\">ab&#x0A;cd</key>\n"
               "<dd><p>\ntext\n</p></dd>\n</dl>\n</body>\n</html>\n");
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(book.read("preview/search/s0001.js"),
              "previewShard(1, [\n[\"ab cd\",\"k\",1,\"000000010000\",\"t u\"]\n]);\n");
}

// The pages are written by several workers in turn: a page that one of
// them cannot create fails the preview, whichever worker it fell to.
TEST(PreviewHandmade, APageThatCannotBeCreatedFailsThePreview)
{
    for (int bad_page = 2; bad_page <= 5; bad_page++) {
        e2e::Book book;
        write_gaiji_less_book(book);
        std::string html = "<html>\n<body>\n<dl>\n";
        for (int i = 0; i < 5500; i++) {
            char id[16];
            snprintf(id, sizeof id, "%08X%04X", 0x10000 + i, 0);
            html += std::string("<dt id=\"") + id + "\">e</dt>\n<key title=\"e\" type=\"\x82\xA9\x82\xC8\">e</key>\n"
                    "<dd><p>\nt\n</p></dd>\n";
        }
        book.write("out/HAND.html", html + "</dl>\n</body>\n</html>\n");
        book.make_dir("preview");
        char name[32];
        snprintf(name, sizeof name, "preview/p%04d.html", bad_page);
        book.make_dir(name);
        Command r = preview(book, book.dir());
        EXPECT_EQ(r.status, 1) << bad_page;
        EXPECT_NE(r.err.find(std::string("cannot create ") + name), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Preview:"), std::string::npos) << r.out;
    }
}

// The record dictbake-dump leaves beside its dumps reaches the report: its
// items in report.json and a table in report.html; a line that is no item
// is passed over.
TEST(PreviewSample, WhatTheDumpsLeftInTheBookIsReported)
{
    e2e::Book book;
    copy_sample(book);
    ASSERT_EQ(book.run().exit_status, 0);
    book.write("left-in-book.txt",
               "# dictbake-dump: what the dumps of subbook 1 leave in the book\n"
               "figures\t3\tfigures\tkept in media/, a file each\n"
               "no item here\n"
               "end-word, kana\t7340\trecords\ta search <without> a dump format\n");
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string report = book.read("preview/report.json");
    EXPECT_NE(report.find("\"left_in_book\": {\"count\": 2, \"items\": [\n"
                          "  {\"what\": \"figures\", \"count\": 3, \"unit\": \"figures\", "
                          "\"note\": \"kept in media/, a file each\"},\n"
                          "  {\"what\": \"end-word, kana\", \"count\": 7340, \"unit\": \"records\", "
                          "\"note\": \"a search \\u003cwithout\\u003e a dump format\"}]},\n"),
              std::string::npos)
        << report;
    std::string html = book.read("preview/report.html");
    EXPECT_NE(html.find(u8"<h2>本に残ったもの <span class=\"count\">2</span></h2>"),
              std::string::npos);
    EXPECT_NE(html.find("<tr><td>end-word, kana</td><td>7340 records</td>"
                        "<td>a search &lt;without&gt; a dump format</td></tr>"),
              std::string::npos)
        << html;
}

// Links planted in preview/ are replaced by the files of the preview,
// never written through: one to a file outside, one that points nowhere,
// and one in search/.
TEST(PreviewSample, LinksInThePreviewAreReplacedNeverFollowed)
{
    e2e::Book book;
    copy_sample(book);
    ASSERT_EQ(book.run().exit_status, 0);
    book.make_dir("preview");
    book.make_dir("preview/search");
    std::string outside = book.root() + "/outside.txt", nowhere = book.root() + "/nowhere.txt";
    std::ofstream(outside) << "not the preview's\n";
    const char* const planted[][2] = {{"preview/p0001.html", "outside"},
                                      {"preview/report.json", "nowhere"},
                                      {"preview/search/s0001.js", "outside"}};
    for (const auto& link : planted)
        ASSERT_EQ(symlink((std::string(link[1]) == "outside" ? outside : nowhere).c_str(),
                          book.path(link[0]).c_str()),
                  0);
    book.write("preview/index.html.dictbake-new", "left by a stopped run");

    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(e2e::read_file(outside), "not the preview's\n");
    EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << "a dangling link was followed";
    for (const auto& link : planted) {
        struct stat st;
        ASSERT_EQ(lstat(book.path(link[0]).c_str(), &st), 0) << link[0];
        EXPECT_TRUE(S_ISREG(st.st_mode)) << link[0] << " is still a link";
    }
    EXPECT_EQ(book.read("preview/report.json"), golden("sample-report.json"));
    EXPECT_FALSE(book.exists("preview/index.html.dictbake-new"));
}

// A number printed by makebook: "NAME N WORD" in its output.
long long makebook_figure(const std::string& out, const std::string& pattern)
{
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(pattern)))
        return -1;
    return std::stoll(match[1]);
}

long long report_figure(const std::string& report, const std::string& pattern)
{
    return makebook_figure(report, pattern);
}

TEST(PreviewGeneratedBook, CountsPagesLinksAndSearch)
{
    e2e::Book book;
    Command made = run(shell_quoted(MAKEBOOK_BINARY) +
                           " --body-mib 3 --records 2500 --seed 5 --sortcmd /usr/bin/sort " +
                           shell_quoted(book.dir()),
                       book.root());
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(book.run().exit_status, 0);
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string report = book.read("preview/report.json");

    // Every record that points at a line becomes a key; the others are
    // the unused entries of the log.
    const char* const kinds[] = {"k", "h", "a"};
    long long keys = 0;
    for (const char* kind : kinds) {
        std::string file = std::string("f") + kind + "index.txt ";
        long long records = makebook_figure(made.out, file + "(\\d+) records");
        long long unused = makebook_figure(made.out, file + "\\d+ records \\((\\d+) unused\\)");
        ASSERT_GE(unused, 0) << made.out;
        const char* name = kind[0] == 'k' ? "kana" : kind[0] == 'h' ? "hyoki" : "alpha";
        EXPECT_EQ(report_figure(report, std::string("\"unused_index_entries\": \\{[^}]*\"") + name +
                                            "\": (\\d+)"),
                  unused)
            << name;
        if (kind[0] == 'k') {
            EXPECT_EQ(report_figure(report, "\"kana\": (\\d+)"), records - unused);
        }
        keys += records - unused;
    }
    long long hyoki = report_figure(report, "\"hyoki\": (\\d+), \"alpha\"");
    long long alpha = report_figure(report, "\"alpha\": (\\d+), \"autokana\"");
    EXPECT_EQ(report_figure(report, "\"kana\": (\\d+), \"hyoki\"") + hyoki + alpha, keys);
    // Entries that no record reaches are heading lines without an entry.
    long long entries = makebook_figure(made.out, "(\\d+) entries");
    EXPECT_EQ(report_figure(report, "\"entries\": (\\d+)") +
                  report_figure(report, "\"headings_without_entry\": \\{\"count\": (\\d+)"),
              entries);
    EXPECT_EQ(report_figure(report, "\"gaiji_defined\": (\\d+)"), 400);
    EXPECT_EQ(report_figure(report, "\"undecodable\": \\{\"count\": (\\d+)"), 0);
    EXPECT_EQ(report_figure(report, "\"invalid_lines\": \\{\"count\": (\\d+)"), 0);
    long long pages = report_figure(report, "\"pages\": (\\d+)");
    EXPECT_GE(pages, 3);

    SKIP_WITHOUT_CHROMIUM();
    // A link of page 2 to another page leads to an element of that page.
    std::string second = dom(book, "p0002.html");
    std::smatch link;
    ASSERT_TRUE(std::regex_search(second, link,
                                  std::regex("class=\"link\" href=\"(p0001\\.html|p000[3-9]\\.html)"
                                             "#([0-9A-F]{12})\"")))
        << "no link across pages on page 2";
    std::string target = dom(book, link[1]);
    EXPECT_NE(target.find("id=\"" + std::string(link[2]) + "\""), std::string::npos)
        << link[1] << "#" << link[2];

    // The first key of a later shard, searched by address, finds its entry.
    std::string shard = book.read("preview/search/s0002.js");
    std::smatch row;
    ASSERT_TRUE(std::regex_search(shard, row, std::regex("\\[\"([0-9a-zA-Z]+)\",\"a\",(\\d+),\"([^\"]+)\"")))
        << shard.substr(0, 200);
    char page_name[32];
    snprintf(page_name, sizeof page_name, "p%04d.html", std::stoi(row[2]));
    std::string found = dom(book, "search.html?q=" + std::string(row[1]));
    EXPECT_NE(found.find("href=\"" + std::string(page_name) + "#" + std::string(row[3]) + "\""),
              std::string::npos)
        << row[1];
    std::string entry_page = dom(book, page_name);
    EXPECT_NE(entry_page.find("id=\"" + std::string(row[3]) + "\""), std::string::npos);
}

// A book of 7,000 full-width and 600 half-width gaiji: the 1,200 past
// U+F8FF have code points from U+F0000 on, and the preview takes every
// one of them as a gaiji, drawn from its bitmap.
TEST(PreviewGeneratedBook, GaijiPastTheFirstPrivateUseArea)
{
    e2e::Book book;
    Command made = run(shell_quoted(MAKEBOOK_BINARY) +
                           " --body-mib 2 --records 1500 --gaiji 7000 --half-gaiji 600 --seed 3"
                           " --sortcmd /usr/bin/sort " + shell_quoted(book.dir()),
                       book.root());
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(book.run().exit_status, 0);
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string report = book.read("preview/report.json");
    EXPECT_EQ(report_figure(report, "\"gaiji_defined\": (\\d+)"), 7600);
    EXPECT_EQ(report_figure(report, "\"gaiji_without_bitmap\": \\{\"count\": (\\d+)"), 0);
    EXPECT_EQ(report_figure(report, "\"undecodable\": \\{\"count\": (\\d+)"), 0);
    EXPECT_TRUE(std::regex_search(report, std::regex("\\{\"code\": \"F0[0-9A-F]{3}\", \"ebcode\": "
                                                     "\"[A-F][0-9A-F]{3}\", \"width\": (16|8), \"uses\": [1-9]")))
        << "no gaiji from U+F0000 on used";
    EXPECT_NE(report.find("{\"code\": \"F04AF\""), std::string::npos) << "the last half-width gaiji";
    EXPECT_NE(book.read("preview/gaiji.js").find("\"F0000\": [16, \""), std::string::npos);
}

// Private-use code points past the first area: a defined gaiji is drawn,
// an undefined one of the converter's range is a gaiji without a bitmap,
// and one that no gaiji of any book has still shows as a missing gaiji.
TEST(PreviewHandmade, GaijiOfTheSupplementaryPrivateUseArea)
{
    e2e::Book book;
    book.write("dictbake.ini", "BASEPATH=out\nBOOKDIR=HAND\n");
    book.make_dir("out");
    book.write("out/GaijiMap.xml",
               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiSet>\n"
               "<gaijiMap unicode=\"#xF8FF\" ebcode=\"E528\"/>\n"
               "<gaijiMap unicode=\"#xF0000\" ebcode=\"E529\"/>\n</gaijiSet>\n");
    book.write("out/Gaiji.xml",
               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<gaijiData xml:space=\"preserve\">\n"
               "<fontSet size=\"16X16\" start=\"E528\">\n"
               "<fontData ebcode=\"E528\" unicode=\"#xF8FF\">\n##\n</fontData>\n"
               "<fontData ebcode=\"E529\" unicode=\"#xF0000\">\n #\n</fontData>\n"
               "</fontSet>\n</gaijiData>\n");
    book.write("out/HAND.html",
               "<html>\n<head>\n</head>\n<body>\n<dl>\n"
               "<dt id=\"000000010000\">one</dt>\n"
               "<key title=\"one\" type=\"\x82\xA9\x82\xC8\">one</key>\n"
               "<dd><p>\n <br>\n"
               "a&#xF8FF;b&#xF0000;c&#xF0001;d&#x100000;e\n</dl>\n</body>\n</html>\n");
    Command r = preview(book, book.dir());
    ASSERT_EQ(r.status, 0) << r.err;
    std::string report = book.read("preview/report.json");
    EXPECT_NE(report.find("\"gaiji_defined\": 2,"), std::string::npos) << report;
    EXPECT_NE(report.find("\"gaiji_used\": {\"count\": 2, \"uses\": 2, \"list\": [\n  "
                          "{\"code\": \"F8FF\", \"ebcode\": \"E528\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("{\"code\": \"F0000\", \"ebcode\": \"E529\", \"width\": 16, \"uses\": 1"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"gaiji_without_bitmap\": {\"count\": 1, \"uses\": 1, \"list\": [\n  "
                          "{\"code\": \"F0001\""),
              std::string::npos)
        << report;
    std::string page = without_guesses(book.read("preview/p0001.html"));
    EXPECT_NE(page.find("a<svg class=\"gaiji\" width=\"1em\" height=\"1em\"><use href=\"#gF8FF\"/></svg>b"
                        "<svg class=\"gaiji\" width=\"1em\" height=\"1em\"><use href=\"#gF0000\"/></svg>c"
                        "<span class=\"gaiji missing\" title=\"U+F0001\">\xE3\x80\x93</span>d"
                        "<span class=\"gaiji missing\" title=\"U+100000\">\xE3\x80\x93</span>e"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<symbol id=\"gF0000\" viewBox=\"0 0 16 16\">"), std::string::npos);
}

// The Windows suite (tests/wine/run-suite) names dictbake-preview.exe in
// DICTBAKE_E2E_PREVIEW and runs this test with dictbake.exe as the
// program under test: the sample converted and previewed on Windows must
// give the very files, exit status and summary of the native programs,
// but for the console's CR LF line ends and "\" in the shown path.
TEST(PreviewWindows, SampleAsTheNativeProgramsPreviewIt)
{
    const char* exe = getenv("DICTBAKE_E2E_PREVIEW");
    if (exe == NULL || exe[0] == '\0')
        GTEST_SKIP() << "runs in the Windows suite only (tests/wine/run-suite)";
    const char* runner = getenv("DICTBAKE_E2E_RUNNER");
    e2e::Book book;
    copy_sample(book);
    ASSERT_EQ(book.run().exit_status, 0);  // dictbake.exe
    Command windows = run("cd " + shell_quoted(book.dir()) + " && " +
                              (runner != NULL ? std::string(runner) + " " : "") + shell_quoted(exe),
                          book.root());

    std::string native_dir = book.root() + "/native";
    std::string copy = "mkdir " + shell_quoted(native_dir) + " && cp " +
                       shell_quoted(DICTBAKE_NATIVE_BINARY);
    for (const char* name : SAMPLE_FILES)
        copy += " " + shell_quoted(SAMPLE_DIR + name);
    ASSERT_EQ(run(copy + " " + shell_quoted(native_dir), book.root()).status, 0);
    ASSERT_EQ(run("cd " + shell_quoted(native_dir) + " && ./dictbake", book.root()).status, 0);
    Command native = run("cd " + shell_quoted(native_dir) + " && " +
                             shell_quoted(DICTBAKE_PREVIEW_BINARY),
                         book.root());
    ASSERT_EQ(native.status, 0) << native.err;

    EXPECT_EQ(windows.status, 0) << windows.err;
    EXPECT_EQ(windows.err, "");
    std::string summary;
    for (char c : native.out)
        summary += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::string native_page = native_dir + "/preview/index.html";
    size_t shown = summary.find("Preview: " + native_page);
    ASSERT_NE(shown, std::string::npos) << native.out;
    summary.replace(shown + 9, native_page.size(), book.shown_dir() + "\\preview\\index.html");
    EXPECT_EQ(windows.out, summary);

    Command files = run("cd " + shell_quoted(native_dir + "/preview") + " && find . -type f | sort",
                        book.root());
    Command windows_files = run("cd " + shell_quoted(book.path("preview")) +
                                    " && find . -type f | sort",
                                book.root());
    ASSERT_EQ(windows_files.out, files.out);
    ASSERT_NE(count(files.out, "\n"), 0u);
    size_t start = 0;
    for (size_t end; (end = files.out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string name = files.out.substr(start + 2, end - start - 2);
        EXPECT_TRUE(book.read("preview/" + name) ==
                    e2e::read_file(native_dir + "/preview/" + name))
            << "preview/" << name << " differs from the native preview's";
    }
}

}  // namespace
