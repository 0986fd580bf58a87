// The readers of the HTML step on arbitrary files: an index data file,
// then after a line "--title--" the bytes of a title data file, then after
// a line "--body--" a body dump. The first four bytes give the title base.
// Every entry and line read is terminated within its fields, the title
// slot is read only inside the title file, and every body line is
// compared with the entry read last, as the merge does.
#include <cstdio>
#include <cstring>
#include <string>

#include "dictbake.h"
#include "fuzz_support.h"
#include "book/readers.h"
#include "io/text_reader.h"
#include "platform/platform.h"

static IndexEntry g_entry;
static BodyLine g_line;

static void check_entry(const IndexEntry* entry)
{
    if (memchr(entry->key, '\0', sizeof entry->key) == NULL ||
        memchr(entry->title, '\0', sizeof entry->title) == NULL)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 4)
        return 0;
    fuzz::InWorkDir in_work_dir;
    platform_set_threads_allowed(false);  // the read-ahead done in line: more runs
    uint32_t base = (uint32_t)data[0] << 24 | (uint32_t)data[1] << 16 | data[2] << 8 | data[3];
    std::string input((const char*)data + 4, size - 4);
    std::string index, rest, title, body;
    fuzz::split_input(input, "--title--\n", &index, &rest);
    fuzz::split_input(rest, "--body--\n", &title, &body);
    fuzz::write_file("index.dat", index);
    fuzz::write_file("title.dat", title);
    fuzz::write_file("body.txt", body);

    TextReader index_file, body_file;
    TitleReader title_file;
    if (title_reader_open(&title_file, "title.dat") != 0 ||
        text_reader_open(&index_file, "index.dat") != 0 ||
        text_reader_open(&body_file, "body.txt") != 0)
        abort();
    bool have_entry = false;
    while (read_index_entry(&index_file, &title_file, base, &g_entry) != NULL) {
        check_entry(&g_entry);
        have_entry = true;
    }
    while (read_body_line(&body_file, &g_line) != NULL) {
        // The text lies inside the buffer it was read into and ends there.
        // A line without a position keeps the text before it (none at first).
        if (g_line.text == NULL)
            continue;
        const char* held = g_line.buffers[g_line.held];
        const char* held_end = held + sizeof g_line.buffers[0];
        if (g_line.text < held || g_line.text >= held_end ||
            memchr(g_line.text, '\0', (size_t)(held_end - g_line.text)) == NULL)
            abort();
        if (have_entry) {
            int order = compare_entry_position(&g_entry, &g_line);
            if (order < -1 || order > 1)
                abort();
            // The span found once must give the same answer as the walk.
            LineSpan span;
            find_line_span(&g_line, &span);
            if (compare_entry_span(&g_entry, &span) != order)
                abort();
        }
    }
    text_reader_close(&index_file);
    text_reader_close(&body_file);
    title_reader_close(&title_file);
    return 0;
}
