// Heading lines that start no entry; see body_check.h.
#include "preview/body_check.h"

#include <cstdlib>
#include <cstring>

#include "book/headings.h"
#include "book/readers.h"
#include "dictbake.h"
#include "io/chunked_pass.h"
#include "io/text_reader.h"
#include "platform/platform.h"
#include "preview/book_html.h"

static const char BODY_FILE[] = "honmon.txt";

// The body positions of one index data file's entries, in file order:
// read by a chunked pass of one worker (a thread of its own, when one can
// be had, fills batches of positions while the check takes the batch
// before).
struct PositionStream {
    ChunkedPass pass;
    IndexEntry entry;  // the worker's
    char line[INDEX_LINE_MAX + 1];
    int length;
    const ChunkBatch* batch;  // taken last
    size_t at;                // its next position
};

// The worker's conversion: an index data line into its body position.
static ChunkLine read_position(void* state, TextReader* reader, ChunkBatch* batch, bool kept,
                               bool* line_ended)
{
    PositionStream* s = (PositionStream*)state;
    if (!kept) {
        s->length = text_reader_read_line(reader, s->line, sizeof s->line);
        if (s->length < 0)
            return CHUNK_LINE_END;
    }
    *line_ended = s->line[s->length - 1] == '\n';
    if (parse_index_line(s->line, s->length, &s->entry) != 0)
        return CHUNK_LINE_STORED;  // passed over, as the conversion did
    char* room = chunk_batch_reserve(batch, sizeof(TextPos));
    if (room == NULL)
        return CHUNK_LINE_NO_ROOM;
    memcpy(room, &s->entry.body_pos, sizeof(TextPos));
    chunk_batch_commit(batch, sizeof(TextPos), alignof(TextPos));
    return CHUNK_LINE_STORED;
}

// The next entry's position: false after the last (or at a read that
// failed: chunked_pass_failed tells).
static bool next_position(PositionStream* s, TextPos* pos)
{
    while (s->batch == NULL || s->at == s->batch->used) {
        s->batch = chunked_pass_next(&s->pass);
        s->at = 0;
        if (s->batch == NULL)
            return false;
    }
    memcpy(pos, s->batch->bytes + s->at, sizeof *pos);
    s->at += sizeof *pos;
    return true;
}

static int open_positions(PositionStream* s, const char* path, long long chunk_size)
{
    if (chunked_pass_open(&s->pass, path, 1, CHUNK_RING, chunk_size) != 0)
        return -1;
    void* states[1] = {s};
    chunked_pass_start(&s->pass, 0, read_position, states);
    return 0;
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

static bool exists(const char* path)
{
    bool is_dir;
    return platform_file_status(path, &is_dir) == 0;
}

// Why the check could not be made, for the report's notes.
static void note_unchecked(Preview* preview, BodyUnchecked why, const char* file)
{
    preview->body_unchecked = why;
    snprintf(preview->body_file, sizeof preview->body_file, "%s", file);
}

// Opens the index data file of every kind whose title data file is there
// too, as the conversion took them. Returns how many are open, or -1
// (after the note) when one of them is there but cannot be read.
static int open_kinds(Preview* preview, BodyCheck* check)
{
    int open = 0;
    for (int k = 0; k < INDEX_KIND_COUNT; k++) {
        bool is_dir;
        const IndexKindInfo* info = &INDEX_KINDS[k];
        bool title = platform_file_status(info->title_file, &is_dir) == 0 && !is_dir;
        if (!title || !exists(info->data_file))
            continue;
        if (open_positions(&check->index[k], info->data_file, preview->chunk_size) != 0) {
            note_unchecked(preview, BODY_FILE_UNREADABLE, info->data_file);
            return -1;
        }
        check->present[k] = true;
        check->has[k] = next_position(&check->index[k], &check->next[k].body_pos);
        open++;
    }
    return open;
}

// The first input that could not be read to its end, into the note: -1,
// else 0.
static int note_unread(Preview* preview, BodyCheck* check)
{
    const char* unread = check->body.failed ? BODY_FILE : NULL;
    for (int k = 0; unread == NULL && k < INDEX_KIND_COUNT; k++)
        if (check->present[k] && chunked_pass_failed(&check->index[k].pass))
            unread = INDEX_KINDS[k].data_file;
    if (unread == NULL)
        return 0;
    note_unchecked(preview, BODY_FILE_UNREADABLE, unread);
    return -1;
}

void check_body(Preview* preview)
{
    BodyCheck* check = (BodyCheck*)calloc(1, sizeof(BodyCheck));
    if (check == NULL) {
        note_unchecked(preview, BODY_OUT_OF_MEMORY, "");
        return;
    }
    if (text_reader_open(&check->body, BODY_FILE) != 0) {
        note_unchecked(preview, exists(BODY_FILE) ? BODY_FILE_UNREADABLE : BODY_FILE_MISSING,
                       BODY_FILE);
        free(check);
        return;
    }
    int kinds = open_kinds(preview, check);
    if (kinds == 0) {
        note_unchecked(preview, BODY_NO_INDEX_DATA, "");
    } else if (kinds > 0) {
        while (read_body_line(&check->body, &check->line) != NULL) {
            const BodyLine* line = &check->line;
            if (line->pos.block == 0 || line->text[0] == '\0' || is_marker(line->text))
                continue;
            check_line(preview, check);
        }
        // The rest of each index file, so that a read that fails there
        // is known too.
        TextPos pos;
        for (int k = 0; k < INDEX_KIND_COUNT; k++)
            while (check->present[k] && check->has[k])
                check->has[k] = next_position(&check->index[k], &pos);
        preview->body_checked = note_unread(preview, check) == 0;
        if (!preview->body_checked) {
            preview->headings_without_entry.count = 0;
            preview->headings_without_entry.kept = 0;
        }
    }
    for (int k = 0; k < INDEX_KIND_COUNT; k++)
        if (check->present[k])
            chunked_pass_end(&check->index[k].pass);
    text_reader_close(&check->body);
    free(check);
}
