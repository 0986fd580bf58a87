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
#include "run/messages.h"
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
static const unsigned long long MAX_BLOCK = 0xFFFFFFFFull;
static const unsigned long long MAX_OFFSET = 0xFFFFull;

static bool starts_with(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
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

// Reads "[N]", white space and the two positions from p, and applies the
// 2048 rule. false when the text is no record, or a position does not fit
// its fields (a block beyond 32 bits, an offset beyond four hex digits,
// or the last block pushed past 32 bits by the 2048 rule).
static bool read_record_positions(const char* p, TextPos* body, TextPos* heading)
{
    int number;
    unsigned long long value[4];
    if (sscanf(p, "[%d]\t[%llx:%llx][%llx:%llx]", &number, &value[0], &value[1], &value[2],
               &value[3]) < 5)
        return false;
    TextPos* pos[2] = {body, heading};
    for (int i = 0; i < 2; i++) {
        unsigned long long block = value[2 * i];
        unsigned long long offset = value[2 * i + 1];
        if (block > MAX_BLOCK || offset > MAX_OFFSET ||
            (block == MAX_BLOCK && offset == BLOCK_SIZE))
            return false;
        *pos[i] = text_pos_normalize(TextPos{(uint32_t)block, (uint32_t)offset});
    }
    return true;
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
        normalize_key_text(key, raw_key);
        fprintf(work, "%08lX|%04X|%08lX|%04X|%s|\n", (unsigned long)body.block,
                (unsigned)body.offset, (unsigned long)heading.block, (unsigned)heading.offset,
                key);
    }
    return 0;
}
