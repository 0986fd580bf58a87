// The pages of a book written by one writer, by several side by side and
// by one called in line without threads: the same files, records and
// tallies, whatever the page boundaries fall on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "platform/platform.h"
#include "preview/external_sort.h"
#include "preview/page_writer.h"
#include "preview/preview.h"
#include "preview/search_index.h"

namespace {

const char KANA[] = "\x82\xA9\x82\xC8";  // かな
const char HYOKI[] = "\x95\x5C\x8B\x4C";  // 表記

std::string id_of(int n)
{
    char id[16];
    snprintf(id, sizeof id, "%08X0000", 0x10000 + n);
    return id;
}

// A book whose pages (1,000 entries each) begin at every kind of block,
// with an anchor waiting at one page's start, and, before the seventh, a
// subscript that runs across lines with an anchor inside it.
std::string book_html()
{
    std::string html = "<html>\n<body>\n<dl>\n";
    int entries = 0;
    for (int n = 1; entries < 7300; n++) {
        std::string id = id_of(n);
        if (n % 3 == 0)
            html += "<a name=\"" + id + "\"></a>\n";
        if (entries == 5000)  // a heading broken after a sentence
            html += "<dt id=\"" + id + "\">h" + std::to_string(n) + "\x81\x42\nrest</dt>\n";
        else
            html += "<dt id=\"" + id + "\">h" + std::to_string(n) + "</dt>\n";
        entries++;
        html += "<key title=\"h" + std::to_string(n) + "\" type=\"" + KANA + "\">k" +
                std::to_string(n) + "</key>\n";
        html += "<key title=\"h" + std::to_string(n) + "\" type=\"" + HYOKI + "\">w" +
                std::to_string(n % 50) + "</key>\n";
        html += "<dd><p>\ntext " + std::to_string(n) + " <a href=\"#" + id_of(n / 2 + 1) +
                "\">see</a><br>\n";
        if (n % 700 == 0)
            html += "odd \xFD and &#xE000; &#xE001;<br>\n";
        if (entries == 1000)  // an anchor that waits for the next entry's line
            html += "<a name=\"000000F00000\"></a>\n";
        if (entries == 4000)  // an anchor taken by its line before the page ends
            html += "<a name=\"000000F20000\"></a>\nafter the anchor<br>\n";
        if (entries == 6000)  // a subscript across lines, an anchor after it
            html += "a<sub>b<br>\n<a name=\"000000F10000\"></a>\nc</sub><br>\n";
        if (entries == 2000) {  // a paragraph without a term begins page 3
            html += "</p>\n<p>\npara<br>\n";
            entries++;
        }
        html += "</p></dd>\n";
        if (entries == 3000) {  // keys without a term begin page 4
            html += std::string("<key title=\"kk\" type=\"") + KANA + "\">kk</key>\n<dd><p>\nkeyed\n</p></dd>\n";
            entries++;
        }
        if (entries == 4000)  // a lead-in begins page 5
            html += "<p>\nlead<br>\n</p>\n";
    }
    return html + "</dl>\n</body>\n</html>\n";
}

int collect(void* arg, const char* line, size_t length)
{
    ((std::string*)arg)->append(line, length).append("\n");
    return 0;
}

std::string place_text(const Place& place)
{
    return std::to_string(place.page) + " " + place.id + " " + place.heading;
}

// Writes the pages for processors and returns all they left: the files of
// the preview directory, the sorted records and the tallies.
std::string pages_for(const e2e::Book& book, int processors)
{
    system(("rm -rf '" + book.path("preview") + "' && mkdir -p '" + book.path("preview") + "'").c_str());
    Preview* preview = (Preview*)calloc(1, sizeof(Preview));
    snprintf(preview->html_path, sizeof preview->html_path, "book.html");
    snprintf(preview->title, sizeof preview->title, "Book");
    EXPECT_EQ(gaiji_table_load(&preview->gaiji, "GaijiMap.xml", "Gaiji.xml"), 0);
    preview->budget = thread_budget(processors);
    preview->key_sorter =
        line_sorter_open("preview/keys.tmp", SORT_MEMORY, is_key_line, preview->budget.key_workers);
    preview->link_sorter = line_sorter_open("preview/links.tmp", SORT_MEMORY);
    EXPECT_EQ(write_pages(preview), 0) << processors;

    std::string all;
    for (int page = 1; page <= preview->pages; page++) {
        char name[32];
        page_file_name(name, sizeof name, page);
        all += std::string(name) + "\n" + book.read(std::string("preview/") + name);
    }
    all += book.read("preview/pages.js");
    EXPECT_EQ(line_sorter_finish(preview->key_sorter, collect, &all), 0);
    EXPECT_EQ(line_sorter_finish(preview->link_sorter, collect, &all), 0);
    all += "pages " + std::to_string(preview->pages) + " entries " + std::to_string(preview->entries) +
           " links " + std::to_string(preview->links) + " page 1 " +
           std::to_string(preview->first_page_start) + "-" + std::to_string(preview->first_page_end) +
           "\n";
    for (long long keys : preview->keys)
        all += std::to_string(keys) + " keys\n";
    all += std::to_string(preview->undecodable.count) + " undecodable\n";
    for (int i = 0; i < preview->undecodable.kept; i++)
        all += std::string(preview->undecodable.items[i].what) + " at " +
               place_text(preview->undecodable.items[i].place) + "\n";
    for (int i = 0; i < GAIJI_POINTS; i++) {
        const GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        if (glyph->uses > 0)
            all += std::to_string(gaiji_point(i)) + " used " + std::to_string(glyph->uses) + " first " +
                   place_text(glyph->first) + "\n";
    }
    EXPECT_EQ(preview->pages, 8);
    gaiji_table_free(&preview->gaiji);
    free(preview);
    return all;
}

// Writes the pages of the file html with processors, the records left
// unsorted: write_pages's status.
int write_pages_of(int processors, const char* html)
{
    Preview* preview = (Preview*)calloc(1, sizeof(Preview));
    snprintf(preview->html_path, sizeof preview->html_path, "%s", html);
    EXPECT_EQ(gaiji_table_load(&preview->gaiji, "GaijiMap.xml", "Gaiji.xml"), 0);
    preview->budget = thread_budget(processors);
    preview->key_sorter = line_sorter_open("preview/keys.tmp", SORT_MEMORY, is_key_line);
    preview->link_sorter = line_sorter_open("preview/links.tmp", SORT_MEMORY);
    int status = write_pages(preview);
    line_sorter_discard(preview->key_sorter);
    line_sorter_discard(preview->link_sorter);
    gaiji_table_free(&preview->gaiji);
    free(preview);
    return status;
}

// Writes the pages with page bad made a directory: -1, and every thread
// ends.
int pages_with_a_bad_page(const e2e::Book& book, int processors, int bad)
{
    char name[32];
    page_file_name(name, sizeof name, bad);
    system(("rm -rf '" + book.path("preview") + "' && mkdir -p '" + book.path(std::string("preview/") + name) + "'").c_str());
    return write_pages_of(processors, "book.html");
}

}  // namespace

TEST(PreviewPages, SideBySideAsOneWriterWritesThem)
{
    e2e::Book book;
    book.write("book.html", book_html());
    book.write("GaijiMap.xml", "<?xml version=\"1.0\"?>\n<gaijiSet>\n"
                               "<gaijiMap unicode=\"#xE000\" ebcode=\"A121\"/>\n</gaijiSet>\n");
    book.write("Gaiji.xml", "<?xml version=\"1.0\"?>\n<gaijiData xml:space=\"preserve\">\n"
                            "<fontSet size=\"16X16\" start=\"A121\">\n"
                            "<fontData ebcode=\"A121\" unicode=\"#xE000\">\n##\n</fontData>\n"
                            "</fontSet>\n</gaijiData>\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(book.dir().c_str()), 0);
    std::string alone = pages_for(book, 1);
    // The anchor waiting at page 2's start shows on its first entry.
    EXPECT_NE(book.read("preview/p0002.html").find("<span class=\"anchor\" id=\"000000F00000\">"),
              std::string::npos);
    for (int processors : {6, 8, 15}) {
        std::string side_by_side = pages_for(book, processors);
        EXPECT_TRUE(side_by_side == alone) << processors << " processors: " << side_by_side.size()
                                           << " bytes against " << alone.size();
    }
    // Without threads of their own the pages are written by one writer.
    platform_set_threads_allowed(false);
    std::string without_threads = pages_for(book, 8);
    platform_set_threads_allowed(true);
    EXPECT_TRUE(without_threads == alone) << without_threads.size() << " bytes";
    for (int processors : {1, 8})
        for (int bad : {1, 2, 7, 8})
            EXPECT_EQ(pages_with_a_bad_page(book, processors, bad), -1) << processors << " processors, page " << bad;
    ASSERT_EQ(chdir(cwd), 0);
}

// An HTML file with no "<dl>", longer than the batches the page pass
// holds: it is no book, whichever form the pass takes.
TEST(PreviewPages, AFileWithoutABodyIsNoBook)
{
    e2e::Book book;
    std::string html = "<html>\n<body>\n";
    for (int i = 0; i < 300000; i++)
        html += "some text of a page that is no dictionary &amp; more<br>\n";
    book.write("nobook.html", html + "</body>\n</html>\n");
    book.write("GaijiMap.xml", "<?xml version=\"1.0\"?>\n<gaijiSet>\n</gaijiSet>\n");
    book.write("Gaiji.xml", "<?xml version=\"1.0\"?>\n<gaijiData>\n</gaijiData>\n");
    book.make_dir("preview");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(book.dir().c_str()), 0);
    for (int processors : {1, 8})
        EXPECT_EQ(write_pages_of(processors, "nobook.html"), -1) << processors << " processors";
    ASSERT_EQ(chdir(cwd), 0);
}
