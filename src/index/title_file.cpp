// Heading dump to title data file.
//
// A heading line is a position and the heading text:
//
//   [1A0:10]見出し<1F0A>
//
// The title data file (binary, no header) holds each normalised heading,
// NUL-terminated, at byte ((block - base) * 2048 + offset) * 4, where base
// is the block of the first kept heading: four bytes per byte of body
// text. Slots are written in dump order, a later heading overwriting the
// tail of an earlier one that runs into its slot; bytes no slot covers
// stay zero. A slot must start between byte 0 and byte 2^31 - 1. The file
// ends at the NUL of the slot that reaches furthest.
//
// Writing: the slots are gathered in a write-behind window, an image in
// memory of WINDOW_SIZE bytes of the file, and written as one block when a
// slot does not fit it. A window is only opened at or after the end of
// what the file holds so far, so its bytes that no slot covered are zero
// in the file too and the block can be written whole. Gaps of more than
// SPARSE_GAP bytes are not written as zeros: the window is written and a
// new one starts after the gap, so the file stays as sparse as with one
// write per slot. A slot that starts before the end of the bytes already
// written (a dump out of position order) is written on its own, over the
// file, as later slots always overwrote earlier ones.
//
// Reading: the heading lines are read and normalised by the workers of a
// chunked pass (from where the reader stands); the slots are written
// here, in dump order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dictbake.h"
#include "index/dump_pass.h"
#include "index/index.h"
#include "io/chunked_pass.h"
#include "sjis/number_fields.h"
#include "sjis/sjis.h"

static const long long MAX_SLOT_POSITION = INT32_MAX;
static const uint64_t MAX_FIELD = 0xFFFFFFFFu;

// Ends the heading text at its line end and removes one trailing <1F0A>
// (the text "<1F0A>" alone stays).
static void trim_heading(char* text)
{
    text[strcspn(text, "\r\n")] = '\0';
    size_t length = strlen(text);
    if (length > 6 && memcmp(text + length - 6, "<1F0A>", 6) == 0)
        text[length - 6] = '\0';
}

enum { WINDOW_SIZE = 1 << 20, SPARSE_GAP = 1 << 16 };

struct TitleWindow {
    FILE* file;
    char* bytes;         // WINDOW_SIZE bytes, the file from at on
    long long at;        // file position of bytes[0]
    size_t used;         // bytes up to the furthest slot end in it; 0: no window
    long long file_end;  // end of the bytes written to the file so far
};

// Writes length bytes at position of the file. 0 or -1.
static int write_at(FILE* file, long long position, const char* bytes, size_t length)
{
    if (fseek(file, (long)position, SEEK_SET) != 0)
        return -1;
    return fwrite(bytes, 1, length, file) == length ? 0 : -1;
}

// Writes the window to the file and empties it. 0 or -1.
static int flush_window(TitleWindow* w)
{
    if (w->used == 0)
        return 0;
    if (write_at(w->file, w->at, w->bytes, w->used) != 0)
        return -1;
    if (w->at + (long long)w->used > w->file_end)
        w->file_end = w->at + (long long)w->used;
    w->used = 0;
    return 0;
}

// Puts size bytes of text at position: into the window when they fit it
// without a large gap, else after writing the window out.
static int put_slot(TitleWindow* w, long long position, const char* text, size_t size)
{
    long long end = w->at + (long long)w->used;
    bool fits = w->used > 0 && position >= w->at &&
                position + (long long)size <= w->at + WINDOW_SIZE && position <= end + SPARSE_GAP;
    if (!fits) {
        if (flush_window(w) != 0)
            return -1;
        if (position < w->file_end) {
            // Over bytes already written: the file keeps what lies around it.
            if (write_at(w->file, position, text, size) != 0)
                return -1;
            if (position + (long long)size > w->file_end)
                w->file_end = position + (long long)size;
            return 0;
        }
        w->at = position;
    }
    size_t from = (size_t)(position - w->at);
    if (from > w->used)
        memset(w->bytes + w->used, 0, from - w->used);  // a gap no slot covers
    memcpy(w->bytes + from, text, size);
    if (from + size > w->used)
        w->used = from + size;
    return 0;
}

// Puts text (length bytes) and its NUL at the slot of (block, offset). -1
// when the slot lies outside 0 .. 2^31 - 1 or a write fails.
static int write_title_slot(TitleWindow* w, uint32_t base, uint64_t block, uint64_t offset,
                            const char* text, size_t length)
{
    long long position = (((long long)block - (long long)base) * BLOCK_SIZE + (long long)offset) * 4;
    if (position < 0 || position > MAX_SLOT_POSITION)
        return -1;
    return put_slot(w, position, text, length + 1);
}

// The position "[%llx:%llx" at the start of a heading line, read as
// scanf reads it (no closing "]" needed). False when there is none.
static bool scan_heading_position(const char* line, uint64_t* block, uint64_t* offset)
{
    const char* p = line;
    if (*p++ != '[' || (p = sjis_scan_hex_number(p, block)) == NULL || *p++ != ':')
        return false;
    return sjis_scan_hex_number(p, offset) != NULL;
}

// A heading to write, or an invalid line for the log, as a worker stores
// it in its batch: the record, then its bytes (a NUL after either).
struct HeadingRecord {
    uint64_t block;
    uint64_t offset;
    uint32_t length;
    bool invalid;
    bool cut;  // the heading was cut at KEY_TEXT_SIZE - 1 bytes
};
enum { HEADING_RECORD_MAX = sizeof(HeadingRecord) + DUMP_LINE_SIZE + alignof(HeadingRecord) };

// The bytes a record takes in its batch, up to the next record.
static size_t heading_record_size(const HeadingRecord* record)
{
    size_t size = sizeof *record + record->length + 1;
    return (size + alignof(HeadingRecord) - 1) & ~(alignof(HeadingRecord) - 1);
}

// A worker's conversion of one heading line (a piece of a longer line
// counts as a line of its own): blank lines, "[ID=" lines, empty headings
// and markers are passed over.
static ChunkLine convert_heading_line(void* state, TextReader* reader, ChunkBatch* batch,
                                      bool kept, bool* line_ended)
{
    DumpLine* in = (DumpLine*)state;
    ChunkLine stop;
    char* room = dump_line_next(in, reader, batch, kept, line_ended, HEADING_RECORD_MAX, &stop);
    if (room == NULL)
        return stop;

    char* line = in->line;
    if (line[0] == '\r' || line[0] == '\n' || sjis_starts_with(line, "[ID="))
        return CHUNK_LINE_STORED;
    HeadingRecord* record = (HeadingRecord*)room;
    char* bytes = (char*)(record + 1);
    record->invalid = !scan_heading_position(line, &record->block, &record->offset) ||
                      record->block > MAX_FIELD || record->offset > MAX_FIELD;
    record->cut = false;
    if (record->invalid) {
        record->length = (uint32_t)strlen(line);
        memcpy(bytes, line, record->length + 1);
    } else {
        char* text = line + (sjis_find_char_after(line, ']') - line);
        if (text[0] == '\r' || text[0] == '\n' || text[0] == '\0' ||
            sjis_starts_with(text, "<1F02>") || sjis_starts_with(text, "<1F03>"))
            return CHUNK_LINE_STORED;
        trim_heading(text);
        record->length = (uint32_t)normalize_key_text_length(bytes, text, &record->cut);
    }
    chunk_batch_commit(batch, heading_record_size(record), 1);
    return CHUNK_LINE_STORED;
}

// Reads the heading lines into the window, converted by the workers of a
// pass; 0, or -1 when a slot lies outside the file's range, a write
// fails, the dump cannot be opened again or a read of it fails (which
// sets dump->failed).
static int write_headings(TextReader* dump, TitleWindow* w, uint32_t* base)
{
    // A worker's storage is its line alone.
    DumpLine lines[CHUNK_WORKERS];
    void* states[CHUNK_WORKERS];
    for (int i = 0; i < CHUNK_WORKERS; i++)
        states[i] = &lines[i];
    DumpPass pass;
    if (dump_pass_start(&pass, dump, convert_heading_line, states) != 0)
        return -1;

    bool first_kept = true;
    int result = 0;
    const ChunkBatch* batch;
    while (result == 0 && (batch = dump_pass_next(&pass)) != NULL) {
        for (size_t at = 0; at < batch->used && result == 0;) {
            const HeadingRecord* record = (const HeadingRecord*)(batch->bytes + at);
            const char* bytes = (const char*)(record + 1);
            at += heading_record_size(record);
            if (record->invalid) {
                dump_pass_log_invalid(&pass, "不正な見出し行", bytes);
                continue;
            }
            if (record->cut) {
                char position[32];
                snprintf(position, sizeof position, "[%08lX:%04lX]", (unsigned long)record->block,
                         (unsigned long)record->offset);
                dump_pass_log_cut(&pass, "見出しファイル", position, "見出し");
            }
            if (first_kept) {
                *base = (uint32_t)record->block;
                first_kept = false;
            }
            result = write_title_slot(w, *base, record->block, record->offset, bytes,
                                      record->length);
        }
    }
    if (dump_pass_end(&pass) != 0)
        result = -1;
    return result;
}

int build_title_file(TextReader* dump, FILE* title, uint32_t* base)
{
    *base = 0;
    TitleWindow window = {title, (char*)malloc(WINDOW_SIZE), 0, 0, 0};
    if (window.bytes == NULL)
        return -1;
    // After a failure the slots before it still go to the file.
    int result = write_headings(dump, &window, base);
    if (flush_window(&window) != 0)
        result = -1;
    free(window.bytes);
    return result;
}
