// Heading lines that start no entry; see body_check.h.
#include "preview/body_check.h"

#include <cstdlib>
#include <cstring>

#include "book/headings.h"
#include "book/readers.h"
#include "dictbake.h"
#include "io/text_reader.h"
#include "platform/platform.h"
#include "preview/book_html.h"

static const char BODY_FILE[] = "honmon.txt";

enum { POSITION_BLOCK = 1 << 14, POSITION_RING = 4 };

// The body positions of one index data file's entries, in file order:
// read a block at a time by a worker of their own while the check takes
// the block before (or, without a thread, one at a time as it needs them).
struct PositionStream {
    TextReader reader;
    IndexEntry entry;
    TextPos blocks[POSITION_RING][POSITION_BLOCK];
    int counts[POSITION_RING];  // a block with fewer is the last
    PlatformWorker worker;
    PlatformSignal* signal;     // NULL: no worker of its own
    unsigned filled;            // blocks, under signal
    unsigned taken;
    bool quit;
    bool holding;  // the check reads block taken
    int at;        // its next position
    bool ended;
};

// The worker's one run: fills the blocks while the check has room.
static void read_positions(void* arg)
{
    PositionStream* s = (PositionStream*)arg;
    for (;;) {
        platform_signal_lock(s->signal);
        while (!s->quit && s->filled - s->taken == POSITION_RING)
            platform_signal_wait(s->signal);
        bool quit = s->quit;
        int b = (int)(s->filled % POSITION_RING);
        platform_signal_unlock(s->signal);
        if (quit)
            return;
        int count = 0;
        while (count < POSITION_BLOCK && read_index_entry(&s->reader, NULL, 0, &s->entry) != NULL)
            s->blocks[b][count++] = s->entry.body_pos;
        s->counts[b] = count;
        platform_signal_lock(s->signal);
        s->filled++;
        platform_signal_wake(s->signal);
        platform_signal_unlock(s->signal);
        if (count < POSITION_BLOCK)
            return;
    }
}

// The next entry's position: false after the last.
static bool next_position(PositionStream* s, TextPos* pos)
{
    if (s->signal == NULL) {
        if (s->ended || read_index_entry(&s->reader, NULL, 0, &s->entry) == NULL) {
            s->ended = true;
            return false;
        }
        *pos = s->entry.body_pos;
        return true;
    }
    while (!s->ended) {
        if (s->holding) {
            int b = (int)(s->taken % POSITION_RING);
            if (s->at < s->counts[b]) {
                *pos = s->blocks[b][s->at++];
                return true;
            }
            s->ended = s->counts[b] < POSITION_BLOCK;
            platform_signal_lock(s->signal);
            s->taken++;
            platform_signal_wake(s->signal);
            platform_signal_unlock(s->signal);
            s->holding = false;
            continue;
        }
        platform_signal_lock(s->signal);
        while (s->filled == s->taken)
            platform_signal_wait(s->signal);
        platform_signal_unlock(s->signal);
        s->holding = true;
        s->at = 0;
    }
    return false;
}

static void start_positions(PositionStream* s)
{
    platform_worker_start(&s->worker, read_positions, s);
    if (platform_worker_threaded(&s->worker))
        s->signal = platform_signal_create();
    if (s->signal != NULL)
        platform_worker_run(&s->worker);
}

static void stop_positions(PositionStream* s)
{
    if (s->signal != NULL) {
        platform_signal_lock(s->signal);
        s->quit = true;
        platform_signal_wake(s->signal);
        platform_signal_unlock(s->signal);
    }
    platform_worker_stop(&s->worker);
    if (s->signal != NULL)
        platform_signal_destroy(s->signal);
    text_reader_close(&s->reader);
}

struct BodyCheck {
    PositionStream index[INDEX_KIND_COUNT];
    bool present[INDEX_KIND_COUNT];
    bool has[INDEX_KIND_COUNT];         // an entry is next, at next[k]
    IndexEntry next[INDEX_KIND_COUNT];  // of which only the body position is set
    TextReader body;
    BodyLine line;
    char heading[RAW_HEADING_SIZE];
    TextPos entry_pos;  // the last line that started an entry, and its text:
    char entry_text[BODY_LINE_MAX + 2];  // made plain only for a case kept
};

// True when the text, after its leading indent groups, begins a heading.
static bool begins_heading(const char* text)
{
    while (strncmp(text, "<1F09>", 6) == 0 && strlen(text) >= 12)
        text += 12;
    return strncmp(text, "<1F41>", 6) == 0;
}

static bool is_marker(const char* text)
{
    return strcmp(text, "<1F02>") == 0 || strcmp(text, "<1F03>") == 0;
}

// The heading of a line as plain text: the part split_heading cuts out,
// else the whole text.
static void heading_text(BodyCheck* check, const char* text, char* out, size_t size)
{
    while (strncmp(text, "<1F09>", 6) == 0 && strlen(text) >= 12)
        text += 12;
    split_heading(text, check->heading);
    const char* shown = check->heading[0] != '\0' ? check->heading : text;
    plain_text(shown, strlen(shown), out, size);
}

static void format_position(TextPos pos, char* out, size_t size)
{
    snprintf(out, size, "%08lX%04X", (unsigned long)pos.block, (unsigned)pos.offset);
}

// One body line: passes the entries before it, and either takes the
// entries at it or, for a heading line, counts it.
static void check_line(Preview* preview, BodyCheck* check)
{
    const BodyLine* line = &check->line;
    LineSpan span;
    find_line_span(line, &span);
    bool starts = false;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        IndexEntry* next = &check->next[k];
        while (check->has[k] && compare_entry_span(next, &span) < 0)
            check->has[k] = next_position(&check->index[k], &next->body_pos);
        while (check->has[k] && compare_entry_span(next, &span) == 0) {
            starts = true;
            check->has[k] = next_position(&check->index[k], &next->body_pos);
        }
    }
    if (starts) {
        check->entry_pos = line->pos;
        memcpy(check->entry_text, line->text, strlen(line->text) + 1);
        return;
    }
    if (!begins_heading(line->text))
        return;
    Example* example = add_case(&preview->headings_without_entry);
    if (example == NULL)
        return;
    format_position(line->pos, example->at, sizeof example->at);
    heading_text(check, line->text, example->what, sizeof example->what);
    if (check->entry_pos.block != 0) {
        format_position(check->entry_pos, example->to, sizeof example->to);
        format_position(check->entry_pos, example->place.id, sizeof example->place.id);
        heading_text(check, check->entry_text, example->place.heading,
                     sizeof example->place.heading);
    }
}

// Opens the index data file of every kind whose title data file is there
// too, as the conversion took them. Returns how many are open.
static int open_kinds(BodyCheck* check)
{
    int open = 0;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        bool is_dir;
        const IndexKindInfo* info = &INDEX_KINDS[k];
        check->present[k] = platform_file_status(info->title_file, &is_dir) == 0 && !is_dir &&
                            text_reader_open(&check->index[k].reader, info->data_file) == 0;
        if (check->present[k]) {
            start_positions(&check->index[k]);
            check->has[k] = next_position(&check->index[k], &check->next[k].body_pos);
            open++;
        }
    }
    return open;
}

void check_body(Preview* preview)
{
    BodyCheck* check = (BodyCheck*)calloc(1, sizeof(BodyCheck));
    if (check == NULL) {
        snprintf(preview->body_note, sizeof preview->body_note, "out of memory");
        return;
    }
    if (text_reader_open(&check->body, BODY_FILE) != 0) {
        snprintf(preview->body_note, sizeof preview->body_note, "%s is not there", BODY_FILE);
        free(check);
        return;
    }
    if (open_kinds(check) == 0) {
        snprintf(preview->body_note, sizeof preview->body_note,
                 "no index data file (fkindex.dat, fhindex.dat, faindex.dat) is there");
    } else {
        while (read_body_line(&check->body, &check->line) != NULL) {
            const BodyLine* line = &check->line;
            if (line->pos.block == 0 || line->text[0] == '\0' || is_marker(line->text))
                continue;
            check_line(preview, check);
        }
        preview->body_checked = true;
    }
    for (int k = 0; k < INDEX_KIND_COUNT; k++)
        if (check->present[k])
            stop_positions(&check->index[k]);
    text_reader_close(&check->body);
    free(check);
}
