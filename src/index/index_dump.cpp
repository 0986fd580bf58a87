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
#include <cstdio>
#include <cstring>

#include "dictbake.h"
#include "index/index.h"
#include "platform/block_writer.h"
#include "run/messages.h"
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

static BlockWriter s_block;

// True when text begins with prefix (compared byte by byte up to the end
// of prefix, so never past text's terminator).
static bool starts_with(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; text++, prefix++)
        if (*text != *prefix)
            return false;
    return true;
}

static DumpForm header_form(const char* line)
{
    for (const auto& header : HEADER_LINES) {
        if (starts_with(line, header.start))
            return header.form;
    }
    return FORM_NONE;
}

// The text of a line after the header to read as a record (any group
// prefix removed), or NULL for a line skipped without a message.
static const char* record_text(const char* line, bool grouped)
{
    if (line[0] == '\r' || line[0] == '\n' || starts_with(line, "block#") ||
        starts_with(line, "ID="))
        return NULL;
    const char* text = line;
    if (grouped) {
        if (starts_with(line, "80:"))
            return NULL;
        if (starts_with(line, "C0:") || starts_with(line, "00:"))
            text += 3;
    }
    return text[0] == '[' ? NULL : text;
}

// The record pattern "[%d]\t[%llx:%llx][%llx:%llx]" at p, read as scanf
// reads it: the "\t" stands for any run of white space, none included,
// and the "]" after the last number is not needed. False without it.
static bool scan_record(const char* p, uint64_t value[4])
{
    if (*p++ != '[' || (p = skip_decimal_number(p)) == NULL || *p++ != ']')
        return false;
    p = skip_white_space(p);
    for (int i = 0; i < 4; i += 2) {
        if (i > 0 && *p++ != ']')
            return false;
        if (*p++ != '[' || (p = scan_hex_number(p, &value[i])) == NULL || *p++ != ':' ||
            (p = scan_hex_number(p, &value[i + 1])) == NULL)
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
// into the block; the key has key_length bytes (at most KEY_TEXT_SIZE - 1).
static void write_converted_line(BlockWriter* block, TextPos body, TextPos heading,
                                 const char* key, size_t key_length)
{
    char* line = block_writer_room(block, CONVERTED_LINE_SIZE);
    char* o = write_hex_digits(line, body.block, 8);
    *o++ = '|';
    o = write_hex_digits(o, body.offset, 4);
    *o++ = '|';
    o = write_hex_digits(o, heading.block, 8);
    *o++ = '|';
    o = write_hex_digits(o, heading.offset, 4);
    *o++ = '|';
    memcpy(o, key, key_length);
    o += key_length;
    *o++ = '|';
    *o++ = '\n';
    block->used += (size_t)(o - line);
}

int convert_index_dump(TextReader* dump, FILE* work)
{
    char line[DUMP_LINE_SIZE];
    char raw_key[DUMP_LINE_SIZE];  // never longer than its line
    char key[KEY_TEXT_SIZE];

    DumpForm form = FORM_NONE;
    while (form == FORM_NONE) {
        if (text_reader_read_line(dump, line, sizeof line) < 0)
            return -1;
        form = header_form(line);
    }

    bool first_invalid = true;
    block_writer_start(&s_block, work);
    while (text_reader_read_line(dump, line, sizeof line) >= 0) {
        text_reader_show_progress(dump);
        const char* text = record_text(line, form == FORM_GROUPED);
        if (text == NULL)
            continue;
        const char* rest = copy_until_char(text, raw_key, '[');
        TextPos body;
        TextPos heading;
        if (!read_record_positions(rest, &body, &heading)) {
            // The "\n" ends the open progress line, in the log only.
            if (first_invalid)
                log_write("\n");
            first_invalid = false;
            log_write("不正なインデックス行: %s", line);
            continue;
        }
        size_t key_length = normalize_key_text_length(key, raw_key);
        write_converted_line(&s_block, body, heading, key, key_length);
    }
    block_writer_finish(&s_block);
    return 0;
}
