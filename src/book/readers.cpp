// Readers of the dumps and the data files; see readers.h.
//
// Index data line (one per entry, sorted, columns from 0):
//   000001A3|0000|000001A2|03F0|KEY|
//   body block, body offset, heading block, heading offset, then the key
//   from column 28 up to the next "|".
// Title data file: the title of heading position block:offset stands at
//   byte ((block - base) * 2048 + offset) * 4, ended by a NUL. Each title
//   is read as the 256 bytes from its slot (fewer at the end of the file),
//   taken from a window of the file held in memory. Titles mostly come in
//   file order, so a window that is read through grows from
//   TITLE_READ_MIN up to TITLE_WINDOW_SIZE bytes per read; a title outside
//   it and not just ahead starts again with a small read, so that titles
//   out of order cost no more than one small read each.
// Body line: "[1a2:3f0]" then the text in dump markup, up to the line end.
//   Leading "<1F09>" + argument tag and "<1F41>" + argument tag (12 bytes,
//   4 bytes of body position each) and "<1F61>" (6 bytes, 2) lie between
//   the line's position and the text an index entry may point at.
#include "book/readers.h"

#include <cstdlib>
#include <cstring>

#include "sjis/number_fields.h"
#include "sjis/sjis.h"

enum { KEY_COLUMN = 28, TITLE_READ_MIN = 1 << 12, TITLE_WINDOW_SIZE = 1 << 18 };

// Length of the longest run of whole characters at the start of the
// length bytes of text that fits into limit bytes: a two-byte character
// is never split, and a lead byte without its trail is left out.
static size_t whole_chars_length(const char* text, size_t length, size_t limit)
{
    size_t cap = length < limit ? length : limit;
    size_t at = 0;
    while (at < cap) {
        size_t step = sjis_is_lead_byte(text[at]) ? 2 : 1;
        if (at + step > cap)
            break;
        at += step;
    }
    return at;
}

int title_reader_open(TitleReader* titles, const char* path)
{
    memset(titles, 0, sizeof *titles);
    titles->read_size = TITLE_READ_MIN;
    titles->window = (char*)malloc(TITLE_WINDOW_SIZE);
    if (titles->window == NULL)
        return -1;
    titles->file = fopen(path, "rb");
    if (titles->file == NULL) {
        free(titles->window);
        titles->window = NULL;
        return -1;
    }
    // The window is the only buffer: reads go straight to the file.
    setvbuf(titles->file, NULL, _IONBF, 0);
    return 0;
}

void title_reader_close(TitleReader* titles)
{
    if (titles->file != NULL)
        fclose(titles->file);
    free(titles->window);
    memset(titles, 0, sizeof *titles);
}

// Reads the file from position into the window: a larger read than the
// last when position lies just ahead of the window, else a small one.
static void fill_window(TitleReader* titles, long long position)
{
    long long end = titles->at + (long long)titles->length;
    bool ahead = titles->length > 0 && position >= titles->at &&
                 position < end + (long long)titles->read_size;
    if (!ahead)
        titles->read_size = TITLE_READ_MIN;
    else if (titles->read_size < TITLE_WINDOW_SIZE)
        titles->read_size *= 2;
    titles->at = position;
    titles->length = 0;
    titles->reaches_end = false;
    if (fseek(titles->file, (long)position, SEEK_SET) != 0) {
        titles->failed = true;
        return;
    }
    titles->length = fread(titles->window, 1, titles->read_size, titles->file);
    if (ferror(titles->file)) {
        titles->failed = true;
        titles->length = 0;
        return;
    }
    titles->reaches_end = titles->length < titles->read_size && feof(titles->file);
}

// Copies the ENTRY_TEXT_SIZE bytes of the file from position into out, or
// as many as the file holds there; returns their count (0 at or beyond
// the end of the file), as one fseek and fread would.
static size_t read_title_bytes(TitleReader* titles, long long position, char* out)
{
    long long end = titles->at + (long long)titles->length;
    bool in_window = position >= titles->at &&
                     (position + ENTRY_TEXT_SIZE <= end || titles->reaches_end);
    if (!in_window) {
        fill_window(titles, position);
        end = titles->at + (long long)titles->length;
    }
    if (position >= end)
        return 0;
    size_t count = (size_t)(end - position);
    if (count > ENTRY_TEXT_SIZE)
        count = ENTRY_TEXT_SIZE;
    // Up to the NUL is enough: the bytes after it are never looked at.
    const char* from = titles->window + (position - titles->at);
    const char* nul = (const char*)memchr(from, '\0', count);
    memcpy(out, from, nul != NULL ? (size_t)(nul - from) + 1 : count);
    return count;
}

// Reads the title slot of the entry's heading position; empty when the
// slot lies outside the file, or when the read fails (titles->failed).
static void read_title(TitleReader* titles, uint32_t title_base, IndexEntry* entry)
{
    entry->title[0] = '\0';
    entry->title_length = 0;
    uint32_t distance = entry->heading_pos.block - title_base;
    int32_t slot = (int32_t)((distance * (uint32_t)BLOCK_SIZE + entry->heading_pos.offset) * 4u);
    if (slot < 0)
        return;
    size_t got = read_title_bytes(titles, slot, entry->title);
    const char* nul = (const char*)memchr(entry->title, '\0', got);
    size_t length = nul != NULL ? (size_t)(nul - entry->title) : got;
    if (length > ENTRY_TEXT_SIZE - 1)  // a later slot overwrote the NUL
        length = whole_chars_length(entry->title, length, ENTRY_TEXT_SIZE - 1);
    entry->title[length] = '\0';
    entry->title_length = length;
}

// Widths of the four hex fields of a converted index line as written.
static const int FIELD_DIGITS[4] = {8, 4, 8, 4};

// The four positions of a line in exactly the form the index conversion
// writes, "000001A3|0000|000001A2|03F0|": hex digits of these widths, each
// followed by "|". False for any other form.
static bool read_fixed_positions(const char* p, uint32_t value[4])
{
    for (int i = 0; i < 4; i++) {
        uint32_t number = 0;
        for (int d = 0; d < FIELD_DIGITS[i]; d++) {
            int digit = sjis_hex_digit_value(*p++);
            if (digit < 0)
                return false;
            number = number << 4 | (uint32_t)digit;
        }
        if (*p++ != '|')
            return false;
        value[i] = number;
    }
    return true;
}

// The four positions "%lx|%x|%lx|%x" at the start of an index data line,
// read as scanf reads them (each number cast to 32 bits). False when one
// of them cannot be read. The lines the conversion writes take a short
// way, with the same values.
static bool scan_index_positions(const char* p, uint32_t value[4])
{
    if (read_fixed_positions(p, value))
        return true;
    for (int i = 0; i < 4; i++) {
        if (i > 0 && *p++ != '|')
            return false;
        uint64_t number;
        if ((p = sjis_scan_hex_number(p, &number)) == NULL)
            return false;
        value[i] = (uint32_t)number;
    }
    return true;
}

// End of the key at p: where sjis_copy_until_char(p, ..., '|') stops (NUL, CR,
// LF or "|", two bytes at a time from a byte of 0x80 or above), found
// without copying the bytes.
static const char* key_end(const char* p)
{
    while (*p != '\0' && *p != '\r' && *p != '\n' && *p != '|')
        p += sjis_char_length(p);
    return p;
}

int parse_index_line(const char* line, int length, IndexEntry* entry)
{
    uint32_t value[4];
    if (!scan_index_positions(line, value))
        return -1;
    entry->body_pos.block = value[0];
    entry->body_pos.offset = value[1];
    entry->heading_pos.block = value[2];
    entry->heading_pos.offset = value[3];

    entry->key[0] = '\0';
    entry->key_length = 0;
    if (length <= KEY_COLUMN)
        return 0;
    const char* key = line + KEY_COLUMN;
    size_t key_length = (size_t)(key_end(key) - key);
    if (key_length > ENTRY_TEXT_SIZE - 1)
        key_length = whole_chars_length(key, key_length, ENTRY_TEXT_SIZE - 1);
    memcpy(entry->key, key, key_length);
    entry->key[key_length] = '\0';
    entry->key_length = key_length;
    return 0;
}

IndexEntry* read_index_entry(TextReader* index, TitleReader* titles, uint32_t title_base,
                             IndexEntry* entry)
{
    char line[INDEX_LINE_MAX + 1];
    int length;
    while ((length = text_reader_read_line(index, line, sizeof line)) >= 0) {
        if (parse_index_line(line, length, entry) != 0)
            continue;
        bool same_pos = entry->body_pos.block == entry->heading_pos.block &&
                        entry->body_pos.offset == entry->heading_pos.offset;
        if (same_pos || titles == NULL) {
            entry->title[0] = '\0';
            entry->title_length = 0;
        } else {
            read_title(titles, title_base, entry);
            if (titles->failed)
                return NULL;
        }
        return entry;
    }
    return NULL;
}

// The "[block:offset" at the start of a body line, each number read as
// "%lx" and "%x" read it (the same reader as for index and heading lines)
// and taken modulo 2^32; NULL when absent, else the position after the
// offset's digits.
static const char* parse_body_pos(const char* line, TextPos* pos)
{
    if (line[0] != '[')
        return NULL;
    uint64_t block;
    uint64_t offset;
    const char* p = sjis_scan_hex_number(line + 1, &block);
    if (p == NULL || *p != ':')
        return NULL;
    p = sjis_scan_hex_number(p + 1, &offset);
    if (p == NULL)
        return NULL;
    pos->block = (uint32_t)block;
    pos->offset = (uint32_t)offset;
    return p;
}

// Reads on to the end of a line that filled a whole read, into scratch
// (BODY_LINE_MAX + 2 bytes). True when more than the line end itself was
// left over.
static bool drop_rest_of_line(TextReader* body, char* scratch)
{
    bool dropped = false;
    int length;
    while ((length = text_reader_read_line(body, scratch, BODY_LINE_MAX + 1)) >= 0) {
        if (scratch[length - 1] == '\n')
            return dropped || length > 1;
        dropped = true;
    }
    return dropped;
}

BodyLine* read_body_line(TextReader* body, BodyLine* line)
{
    // The buffer that does not hold the text of the last line takes this one.
    int spare = line->text != NULL && line->held == 0 ? 1 : 0;
    char* read = line->buffers[spare];
    int length = text_reader_read_line(body, read, BODY_LINE_MAX + 1);
    if (length < 0)
        return NULL;
    bool ended = read[length - 1] == '\n';
    size_t text_length = 0;

    TextPos pos;
    const char* after_pos = parse_body_pos(read, &pos);
    bool has_pos = after_pos != NULL;
    if (has_pos) {
        line->pos = text_pos_normalize(pos);
        // The position holds no "]": one right after it is the line's first.
        const char* text = *after_pos == ']' ? after_pos + 1 : sjis_find_char_after(read, ']');
        text_length = strcspn(text, "\r\n");
        line->text = read + (text - read);
        line->text[text_length] = '\0';
        line->held = spare;
    } else {
        // Without a position the text keeps what it held; callers skip
        // such lines by their block 0.
        line->pos.block = 0;
        line->pos.offset = 0;
    }
    // The rest of an over-long line goes to the buffer the text is not in.
    line->cut = !ended && drop_rest_of_line(body, line->buffers[1 - line->held]);
    if (line->cut && has_pos)
        line->text[whole_chars_length(line->text, text_length, text_length)] = '\0';
    return line;
}

// True when p begins with tag and holds at least group bytes before the
// terminator, so the cursor may move past the whole group.
static bool begins_group(const char* p, const char* tag, size_t group)
{
    if (!sjis_begins_tag(p, tag))
        return false;
    for (size_t i = SJIS_TAG_SIZE; i < group; i++)
        if (p[i] == '\0')
            return false;
    return true;
}

int compare_entry_position(const IndexEntry* entry, const BodyLine* line)
{
    return compare_entry_text(entry, line->pos, line->text);
}

int compare_entry_text(const IndexEntry* entry, TextPos pos, const char* text)
{
    uint32_t entry_at = text_pos_linear(entry->body_pos);
    uint32_t line_at = text_pos_linear(pos);
    if (line_at > entry_at)
        return -1;
    // Any number of indent groups, then at most one heading group, then
    // at most one heading end, count towards the line's start.
    const char* p = text;
    while (*p != '\0' && line_at < entry_at) {
        if (begins_group(p, "<1F09>", 12)) {
            p += 12;
            line_at += 4;
            continue;
        }
        if (begins_group(p, "<1F41>", 12)) {
            p += 12;
            line_at += 4;
        }
        if (begins_group(p, "<1F61>", 6))
            line_at += 2;
        break;
    }
    return line_at < entry_at ? 1 : 0;
}

void find_line_span(const BodyLine* line, LineSpan* span)
{
    // The walk of compare_entry_position without its stop at the entry:
    // the position only grows, so an entry up to its end is at the line.
    uint64_t at = text_pos_linear(line->pos);
    const char* p = line->text;
    while (*p != '\0') {
        if (begins_group(p, "<1F09>", 12)) {
            p += 12;
            at += 4;
            continue;
        }
        if (begins_group(p, "<1F41>", 12)) {
            p += 12;
            at += 4;
        }
        if (begins_group(p, "<1F61>", 6))
            at += 2;
        break;
    }
    span->start = text_pos_linear(line->pos);
    span->end = (uint32_t)at;
    span->exact = at <= UINT32_MAX;
    span->pos = line->pos;
    span->text = line->text;
}

