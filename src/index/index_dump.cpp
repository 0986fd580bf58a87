// Index dump to converted index lines.
//
// The dump (Shift_JIS text) starts with junk up to a header line, ID=C0 or
// ID=E0 for a plain dump, ID=D0 or ID=F0 for a grouped one, whose lines
// may carry a group prefix ("80:" skipped, "C0:" and "00:" removed). A
// record line is a key, a decimal number and two positions, body and
// heading:
//
//   ＡＢ<1F04>ｃ<1F05>[12]	[1A3:800][1A2:3f0]
//
// and becomes one converted index line, positions fixed-width upper-case
// hex (an offset of 0x800 is offset 0 of the next block), the key from
// column 28, so that a plain sort of whole lines orders by body position:
//
//   000001A4|0000|000001A2|03F0|ＡＢc|
//
// The header is found here; the records after it are converted by the
// workers of a chunked pass and written in dump order, or, for a sort in
// byte order, each batch in byte order: the worker that filled the batch
// orders it, through the offsets of its lines kept at the batch's end.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dictbake.h"
#include "index/index.h"
#include "index/dump_pass.h"
#include "io/block_writer.h"
#include "io/chunked_pass.h"
#include "sjis/number_fields.h"
#include "sjis/sjis.h"

enum DumpForm { FORM_NONE, FORM_PLAIN, FORM_GROUPED };

static const struct {
    const char* start;
    DumpForm form;
} HEADER_LINES[] = {
    {"ID=C0", FORM_PLAIN},
    {"ID=E0", FORM_PLAIN},  // a dump of one page
    {"ID=D0", FORM_GROUPED},
    {"ID=F0", FORM_GROUPED},  // a grouped dump of one page
};

// Largest values that keep the fields of a converted line their width.
static const uint64_t MAX_BLOCK = 0xFFFFFFFFu;
static const uint64_t MAX_OFFSET = 0xFFFFu;

// Room for a converted line: 28 bytes of positions, the key, "|\n".
// Converted lines are gathered in blocks and handed to the work file a
// block at a time.
enum { CONVERTED_LINE_SIZE = 28 + KEY_TEXT_SIZE + 2 };

static DumpForm header_form(const char* line)
{
    for (const auto& header : HEADER_LINES) {
        if (sjis_starts_with(line, header.start))
            return header.form;
    }
    return FORM_NONE;
}

// The text of a line after the header to read as a record (any group
// prefix removed), or NULL for a line skipped without a message.
static const char* record_text(const char* line, bool grouped)
{
    if (line[0] == '\r' || line[0] == '\n' || sjis_starts_with(line, "block#") ||
        sjis_starts_with(line, "ID="))
        return NULL;
    const char* text = line;
    if (grouped) {
        if (sjis_starts_with(line, "80:"))
            return NULL;
        if (sjis_starts_with(line, "C0:") || sjis_starts_with(line, "00:"))
            text += 3;
    }
    return text[0] == '[' ? NULL : text;
}

// The record pattern "[%d]\t[%llx:%llx][%llx:%llx]" at p, read as scanf
// reads it: the "\t" stands for any run of white space, none included,
// and the "]" after the last number is not needed. False without it.
static bool scan_record(const char* p, uint64_t value[4])
{
    if (*p++ != '[' || (p = sjis_skip_decimal_number(p)) == NULL || *p++ != ']')
        return false;
    p = sjis_skip_white_space(p);
    for (int i = 0; i < 4; i += 2) {
        if (i > 0 && *p++ != ']')
            return false;
        if (*p++ != '[' || (p = sjis_scan_hex_number(p, &value[i])) == NULL || *p++ != ':' ||
            (p = sjis_scan_hex_number(p, &value[i + 1])) == NULL)
            return false;
    }
    return true;
}

// Reads "[N]", white space and the two positions from p, and applies the
// 2048 rule. false when the text is no record, or a position does not fit
// its fields (a block beyond 32 bits, an offset beyond four hex digits,
// or the last block pushed past 32 bits by the 2048 rule).
static bool read_record_positions(const char* p, TextPos* body, TextPos* heading)
{
    uint64_t value[4];
    if (!scan_record(p, value))
        return false;
    TextPos* pos[2] = {body, heading};
    for (int i = 0; i < 2; i++) {
        uint64_t block = value[2 * i];
        uint64_t offset = value[2 * i + 1];
        if (block > MAX_BLOCK || offset > MAX_OFFSET ||
            (block == MAX_BLOCK && offset == BLOCK_SIZE))
            return false;
        *pos[i] = text_pos_normalize(TextPos{(uint32_t)block, (uint32_t)offset});
    }
    return true;
}

// Writes the converted line "%08lX|%04X|%08lX|%04X|%s|\n" of a record
// at line (CONVERTED_LINE_SIZE bytes) and returns its length; the key has
// key_length bytes (at most KEY_TEXT_SIZE - 1).
static size_t write_converted_line(char* line, TextPos body, TextPos heading, const char* key,
                                   size_t key_length)
{
    char* o = sjis_write_hex_digits(line, body.block, 8);
    *o++ = '|';
    o = sjis_write_hex_digits(o, body.offset, 4);
    *o++ = '|';
    o = sjis_write_hex_digits(o, heading.block, 8);
    *o++ = '|';
    o = sjis_write_hex_digits(o, heading.offset, 4);
    *o++ = '|';
    memcpy(o, key, key_length);
    o += key_length;
    *o++ = '|';
    *o++ = '\n';
    return (size_t)(o - line);
}

// A converted line, or an invalid line for the log, as a worker stores it
// in its batch: the record, then its bytes (an invalid line with its NUL).
struct DumpRecord {
    uint32_t length;
    bool invalid;
    bool key_cut;  // the key was cut at KEY_TEXT_SIZE - 1 bytes
};
// A record with, for sorted runs, the offset of a converted line in the
// batch's tail.
typedef uint32_t LineOffset;
enum {
    DUMP_RECORD_MAX = sizeof(DumpRecord) + DUMP_LINE_SIZE + alignof(DumpRecord) + sizeof(LineOffset)
};
static_assert((int)CONVERTED_LINE_SIZE <= (int)DUMP_LINE_SIZE, "a converted line fits a record");
static_assert(CHUNK_BATCH_SIZE % sizeof(LineOffset) == 0, "the tail's offsets stay aligned");

// The chunks of a conversion in sorted runs: as long as the converted
// lines of a chunk about fill a batch (a record takes some 1.6 times its
// dump line), since a run is a batch of a chunk and the sort takes less
// time over longer runs (about a twentieth less for runs of 4,000 lines
// than of 1,500 on the work files of the 256 MiB book).
enum { RUN_CHUNK_SIZE = 3 * CHUNK_SIZE };

// A worker's storage, one for each worker of the pass, on cache lines of
// its own.
struct alignas(64) DumpConverter {
    bool grouped;
    bool sorted_runs;
    DumpLine in;
    char raw_key[DUMP_LINE_SIZE];  // never longer than its line
    char key[KEY_TEXT_SIZE];
};

// The bytes a record takes in its batch, up to the next record.
static size_t dump_record_size(const DumpRecord* record)
{
    size_t size = sizeof *record + record->length;
    return (size + alignof(DumpRecord) - 1) & ~(alignof(DumpRecord) - 1);
}

// A worker's conversion of one dump line (a piece of a longer line counts
// as a line of its own).
static ChunkLine convert_dump_line(void* state, TextReader* reader, ChunkBatch* batch, bool kept,
                                   bool* line_ended)
{
    DumpConverter* c = (DumpConverter*)state;
    ChunkLine stop;
    char* room = dump_line_next(&c->in, reader, batch, kept, line_ended, DUMP_RECORD_MAX, &stop);
    if (room == NULL)
        return stop;

    const char* line = c->in.line;
    const char* text = record_text(line, c->grouped);
    if (text == NULL)
        return CHUNK_LINE_STORED;
    const char* rest = sjis_copy_until_char(text, c->raw_key, '[');
    DumpRecord* record = (DumpRecord*)room;
    char* bytes = (char*)(record + 1);
    TextPos body;
    TextPos heading;
    record->invalid = !read_record_positions(rest, &body, &heading);
    record->key_cut = false;
    if (record->invalid) {
        record->length = (uint32_t)strlen(line) + 1;
        memcpy(bytes, line, record->length);
    } else {
        size_t key_length = normalize_key_text_length(c->key, c->raw_key, &record->key_cut);
        record->length = (uint32_t)write_converted_line(bytes, body, heading, c->key, key_length);
        if (c->sorted_runs) {
            LineOffset* offset = (LineOffset*)chunk_batch_tail_room(batch, sizeof(LineOffset));
            *offset = (LineOffset)(room - batch->bytes);
            chunk_batch_commit_tail(batch, dump_record_size(record), sizeof(LineOffset));
            return CHUNK_LINE_STORED;
        }
    }
    chunk_batch_commit(batch, dump_record_size(record), 1);
    return CHUNK_LINE_STORED;
}

// Logs the cut key of a converted line, with the body position that
// begins the line ("%08lX|%04X|").
static void log_key_cut(DumpPass* pass, const char* converted)
{
    char position[16];
    snprintf(position, sizeof position, "[%.8s:%.4s]", converted, converted + 9);
    dump_pass_log_cut(pass, "インデックスファイル", position, "キー");
}

// The batch's line offsets, in the tail (one per converted line).
static LineOffset* line_offsets(const ChunkBatch* batch, size_t* count)
{
    *count = batch->tail / sizeof(LineOffset);
    return (LineOffset*)(batch->bytes + CHUNK_BATCH_SIZE - batch->tail);
}

// Orders the offsets of a full batch as the sort in byte order orders
// whole lines: bytes compared without the line end, a line before every
// longer one it begins.
static void sort_batch_lines(void* state, ChunkBatch* batch)
{
    if (!((DumpConverter*)state)->sorted_runs)
        return;
    size_t count;
    LineOffset* offsets = line_offsets(batch, &count);
    const char* bytes = batch->bytes;
    std::sort(offsets, offsets + count, [bytes](LineOffset a, LineOffset b) {
        const DumpRecord* x = (const DumpRecord*)(bytes + a);
        const DumpRecord* y = (const DumpRecord*)(bytes + b);
        size_t x_length = x->length - 1;
        size_t y_length = y->length - 1;
        int order = memcmp(x + 1, y + 1, x_length < y_length ? x_length : y_length);
        return order != 0 ? order < 0 : x_length < y_length;
    });
}

// The work file's writer, with its limit (-1 for none).
struct WorkWriter {
    BlockWriter out;
    long long room;
};

static void write_work_line(WorkWriter* w, const DumpRecord* record)
{
    size_t length = record->length;
    if (w->room >= 0) {
        if ((long long)length > w->room)
            length = (size_t)w->room;
        w->room -= (long long)length;
    }
    block_writer_write(&w->out, (const char*)(record + 1), length);
}

// Writes the converted lines of a batch (in the order of its offsets with
// sorted runs) and logs, in dump order, its invalid lines and cut keys.
static void write_batch(DumpPass* pass, const ChunkBatch* batch, WorkWriter* w, const IndexWrite* how)
{
    for (size_t at = 0; at < batch->used;) {
        const DumpRecord* record = (const DumpRecord*)(batch->bytes + at);
        const char* bytes = (const char*)(record + 1);
        if (record->invalid) {
            if (!how->silent)
                dump_pass_log_invalid(pass, "不正なインデックス行", bytes);
        } else {
            if (record->key_cut && !how->silent)
                log_key_cut(pass, bytes);
            if (!how->sorted_runs)
                write_work_line(w, record);
        }
        at += dump_record_size(record);
    }
    if (!how->sorted_runs)
        return;
    size_t count;
    const LineOffset* offsets = line_offsets(batch, &count);
    for (size_t i = 0; i < count; i++)
        write_work_line(w, (const DumpRecord*)(batch->bytes + offsets[i]));
}

int convert_index_dump(TextReader* dump, FILE* work, const IndexWrite* how)
{
    const IndexWrite in_dump_order = {false, false, false, INDEX_WRITE_ALL};
    if (how == NULL)
        how = &in_dump_order;
    char line[DUMP_LINE_SIZE];
    DumpForm form = FORM_NONE;
    while (form == FORM_NONE) {
        if (text_reader_read_line(dump, line, sizeof line) < 0)
            return -1;
        form = header_form(line);
    }

    // The records after the header, converted by the workers of a pass.
    DumpConverter converters[CHUNK_WORKERS];
    void* states[CHUNK_WORKERS];
    for (int w = 0; w < CHUNK_WORKERS; w++) {
        converters[w].grouped = form == FORM_GROUPED;
        converters[w].sorted_runs = how->sorted_runs;
        states[w] = &converters[w];
    }
    DumpPass pass;
    if (dump_pass_start(&pass, dump, convert_dump_line, states, how->quiet || how->silent,
                        sort_batch_lines, how->sorted_runs ? RUN_CHUNK_SIZE : 0) != 0)
        return -1;
    WorkWriter writer;
    writer.room = how->limit;
    if (block_writer_start(&writer.out, work) != 0) {
        dump_pass_end(&pass);
        return -1;
    }
    const ChunkBatch* batch;
    while ((batch = dump_pass_next(&pass)) != NULL)
        write_batch(&pass, batch, &writer, how);
    dump_pass_end(&pass);
    block_writer_finish(&writer.out);
    return dump->failed ? -1 : 0;
}
