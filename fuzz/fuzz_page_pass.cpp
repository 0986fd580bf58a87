// The page pass on books made from the input: the pages, pages.js, the
// sorted records and the tallies written by one writer (called in line
// by the planner), by two and by eight side by side are the same bytes.
//
// The input is a book: its first two bytes set how many entries and how
// many bytes of the HTML file end a page (a few, so that pages begin at
// every kind of line), and every further byte picks a line of dictbake's
// HTML (a term, a key, an anchor, a marker, a paragraph's start or end, a
// text line made of the bytes after it, ...), so that mutations of the
// input are mutations of the book.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include "fuzz_support.h"
#include "io/chunked_pass.h"
#include "platform/platform.h"
#include "preview/external_sort.h"
#include "preview/page_writer.h"
#include "preview/preview.h"
#include "preview/search_index.h"

namespace {

const char KANA[] = "\x82\xA9\x82\xC8";   // かな
const char HYOKI[] = "\x95\x5C\x8B\x4C";  // 表記

std::string id_of(unsigned n)
{
    char id[16];
    snprintf(id, sizeof id, "%08X%04X", 0x10000 + n % 64, (n * 7) % 0x800);
    return id;
}

// A text line's pieces from the bytes at p: *p advances past them.
std::string text_line(const unsigned char** p, const unsigned char* end)
{
    static const char* const PIECES[] = {
        "ab", " ", "  x", "<br>", "<sub>", "</sub>", "<sup>", "</sup>", "<nobr>", "</nobr>",
        "</a>", "&#xE000;", "&#xE001;", "&#x1f09;&#x00;&#x03;", "\xFD", "&amp;", "\x82\xA0",
        "&#x1f09;&#x00;&#x0c;", "<", "\x81\x42\n"};
    const size_t count = sizeof PIECES / sizeof PIECES[0];
    std::string line;
    int pieces = 0;
    while (*p < end && pieces++ < 12) {
        unsigned char b = *(*p)++;
        if (b == 0xFF)
            break;
        if (b % (count + 1) == count)
            line += "<a href=\"#" + id_of(b) + "\">";
        else
            line += PIECES[b % (count + 1)];
    }
    return line;
}

std::string book_of(const unsigned char* data, size_t size)
{
    std::string html = "<html>\n<body>\n<dl>\n";
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    unsigned n = 0;
    while (p < end) {
        unsigned char b = *p++;
        n++;
        switch (b % 16) {
        case 0: html += "<dt id=\"" + id_of(n) + "\">h" + std::to_string(n) + "</dt>\n"; break;
        case 1: html += "<dt id=\"" + id_of(n) + "\">h\x81\x42\nrest</dt>\n"; break;
        case 2: html += std::string("<key title=\"h\" type=\"") + KANA + "\">k" + std::to_string(b) + "</key>\n"; break;
        case 3: html += std::string("<key title=\"t\x81\x42\nu\" type=\"") + HYOKI + "\">w" + std::to_string(b % 3) + "</key>\n"; break;
        case 4: html += "<dd><p>\n"; break;
        case 5: html += "</p></dd>\n"; break;
        case 6: html += "<p>\n"; break;
        case 7: html += "</p>\n"; break;
        case 8: html += "<a name=\"" + id_of(n) + "\"></a>\n"; break;
        case 9: html += "&#x1F02;\n"; break;
        case 10: html += "&#x1F03;\n"; break;
        case 11: html += "\n"; break;
        default: html += text_line(&p, end) + "\n"; break;
        }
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

// Everything the page pass left, with writers writers.
std::string pages_with(int writers, const PageLimits& limits)
{
    Preview* preview = (Preview*)calloc(1, sizeof(Preview));
    snprintf(preview->html_path, sizeof preview->html_path, "book.html");
    snprintf(preview->title, sizeof preview->title, "Book");
    if (gaiji_table_load(&preview->gaiji, "GaijiMap.xml", "Gaiji.xml") != 0)
        abort();
    preview->budget = thread_budget(8);
    preview->budget.page_writers = writers;
    preview->budget.renderers = 3;
    preview->page_limits = limits;
    preview->chunk_size = 300;  // several renderers take each book
    preview->key_sorter = line_sorter_open("preview/keys.tmp", 1 << 20, is_key_line);
    preview->link_sorter = line_sorter_open("preview/links.tmp", 1 << 20);
    int status = write_pages(preview);
    std::string all = "status " + std::to_string(status) + "\n";
    for (int page = 1; status == 0 && page <= preview->pages; page++) {
        char name[64];
        page_file_name(name, sizeof name, page);
        all += name;
        all += "\n" + fuzz::read_file((std::string("preview/") + name).c_str());
    }
    all += fuzz::read_file("preview/pages.js");
    if (line_sorter_finish(preview->key_sorter, collect, &all) != 0 ||
        line_sorter_finish(preview->link_sorter, collect, &all) != 0)
        abort();
    all += "pages " + std::to_string(preview->pages) + " entries " +
           std::to_string(preview->entries) + " links " + std::to_string(preview->links) +
           " page 1 " + std::to_string(preview->first_page_start) + "-" +
           std::to_string(preview->first_page_end) + "\n";
    for (long long keys : preview->keys)
        all += std::to_string(keys) + " keys\n";
    all += std::to_string(preview->undecodable.count) + " undecodable\n";
    for (int i = 0; i < preview->undecodable.kept; i++)
        all += std::string(preview->undecodable.items[i].what) + " at " +
               place_text(preview->undecodable.items[i].place) + "\n";
    for (int i = 0; i < 4; i++) {
        const GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        all += std::to_string(glyph->uses) + " uses, first " + place_text(glyph->first) + "\n";
    }
    for (int page = 1; page <= preview->pages; page++) {
        char name[64];
        char path[96];
        page_file_name(name, sizeof name, page);
        snprintf(path, sizeof path, "preview/%s", name);
        remove(path);
    }
    gaiji_table_free(&preview->gaiji);
    free(preview);
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::enter_work_dir();
    mkdir("preview", 0755);
    fuzz::write_file("GaijiMap.xml", "<?xml version=\"1.0\"?>\n<gaijiSet>\n"
                                     "<gaijiMap unicode=\"#xE000\" ebcode=\"A121\"/>\n</gaijiSet>\n");
    fuzz::write_file("Gaiji.xml", "<?xml version=\"1.0\"?>\n<gaijiData xml:space=\"preserve\">\n"
                                  "<fontSet size=\"16X16\" start=\"A121\">\n"
                                  "<fontData ebcode=\"A121\" unicode=\"#xE000\">\n##\n</fontData>\n"
                                  "</fontSet>\n</gaijiData>\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    PageLimits limits = {1 + data[0] % 6, 16 + 8 * (long long)data[1]};
    fuzz::write_file("book.html", book_of(data + 2, size - 2));
    std::string one = pages_with(1, limits);
    if (pages_with(8, limits) != one || pages_with(2, limits) != one)
        abort();
    return 0;
}
