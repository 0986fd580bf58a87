// Readers of the HTML step.
//
// Index data line (one per entry, sorted, columns from 0):
//   000001A3|0000|000001A2|03F0|KEY|
//   body block, body offset, heading block, heading offset, then the key
//   from column 28 up to the next "|".
// Title data file: the title of heading position block:offset stands at
//   byte ((block - base) * 2048 + offset) * 4, ended by a NUL.
// Body line: "[1a2:3f0]" then the text in dump markup, up to the line end.
//   Leading "<1F09>" + argument tag and "<1F41>" + argument tag (12 bytes,
//   4 bytes of body position each) and "<1F61>" (6 bytes, 2) lie between
//   the line's position and the text an index entry may point at.
#include "html/readers.h"

#include <cstring>

#include "sjis/sjis.h"

enum { KEY_COLUMN = 28 };

// Line buffers of the readers: scratch for one call, nothing kept.
static char s_index_line[INDEX_LINE_MAX + 1];
static char s_key_copy[INDEX_LINE_MAX + 1];
static char s_body_read[BODY_LINE_MAX + 2];

// Length of the longest run of whole characters at the start of the
// length bytes of text that fits into limit bytes: a two-byte character
// is never split, and a lead byte without its trail is left out.
static size_t whole_chars_length(const char* text, size_t length, size_t limit)
{
    size_t cap = length < limit ? length : limit;
    size_t at = 0;
    while (at < cap) {
        size_t step = (unsigned char)text[at] >= 0x80 ? 2 : 1;
        if (at + step > cap)
            break;
        at += step;
    }
    return at;
}

// Reads the title slot of the entry's heading position; empty when the
// slot lies outside the file or cannot be read.
static void read_title(FILE* title_file, uint32_t title_base, IndexEntry* entry)
{
    entry->title[0] = '\0';
    uint32_t distance = entry->heading_pos.block - title_base;
    int32_t slot = (int32_t)((distance * (uint32_t)BLOCK_SIZE + entry->heading_pos.offset) * 4u);
    if (slot < 0 || fseek(title_file, (long)slot, SEEK_SET) != 0)
        return;
    size_t got = fread(entry->title, 1, ENTRY_TEXT_SIZE, title_file);
    const char* nul = (const char*)memchr(entry->title, '\0', got);
    size_t length = nul != NULL ? (size_t)(nul - entry->title) : got;
    if (length > ENTRY_TEXT_SIZE - 1)  // a later slot overwrote the NUL
        length = whole_chars_length(entry->title, length, ENTRY_TEXT_SIZE - 1);
    entry->title[length] = '\0';
}

// Fills positions and key from one index data line; -1 when the four
// positions cannot be read.
static int parse_index_line(const char* line, int length, IndexEntry* entry)
{
    unsigned long body_block, heading_block;
    unsigned int body_offset, heading_offset;
    if (sscanf(line, "%lx|%x|%lx|%x", &body_block, &body_offset, &heading_block,
               &heading_offset) < 4)
        return -1;
    entry->body_pos.block = (uint32_t)body_block;
    entry->body_pos.offset = (uint32_t)body_offset;
    entry->heading_pos.block = (uint32_t)heading_block;
    entry->heading_pos.offset = (uint32_t)heading_offset;

    entry->key[0] = '\0';
    if (length <= KEY_COLUMN)
        return 0;
    copy_until_char(line + KEY_COLUMN, s_key_copy, '|');
    size_t key_length = strlen(s_key_copy);
    if (key_length > ENTRY_TEXT_SIZE - 1)
        key_length = whole_chars_length(s_key_copy, key_length, ENTRY_TEXT_SIZE - 1);
    memcpy(entry->key, s_key_copy, key_length);
    entry->key[key_length] = '\0';
    return 0;
}

IndexEntry* read_index_entry(TextReader* index, FILE* title_file, uint32_t title_base,
                             IndexEntry* entry)
{
    int length;
    while ((length = text_reader_read_line(index, s_index_line, sizeof s_index_line)) >= 0) {
        if (parse_index_line(s_index_line, length, entry) != 0)
            continue;
        if (entry->body_pos.block == entry->heading_pos.block &&
            entry->body_pos.offset == entry->heading_pos.offset)
            entry->title[0] = '\0';
        else
            read_title(title_file, title_base, entry);
        return entry;
    }
    return NULL;
}

// Hex digits after optional blanks, as "%x" reads them; NULL without one.
static const char* parse_hex(const char* p, uint32_t* value)
{
    while (*p == ' ' || *p == '\t')
        p++;
    uint32_t result = 0;
    const char* start = p;
    for (;; p++) {
        char c = *p;
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            break;
        result = result * 16 + (uint32_t)digit;
    }
    *value = result;
    return p != start ? p : NULL;
}

// The "[block:offset" at the start of a body line; false when absent.
static bool parse_body_pos(const char* line, TextPos* pos)
{
    if (line[0] != '[')
        return false;
    const char* p = parse_hex(line + 1, &pos->block);
    if (p == NULL || *p != ':')
        return false;
    return parse_hex(p + 1, &pos->offset) != NULL;
}

// Reads on to the end of a line that filled a whole read. True when more
// than the line end itself was left over.
static bool drop_rest_of_line(TextReader* body)
{
    bool dropped = false;
    int length;
    while ((length = text_reader_read_line(body, s_body_read, BODY_LINE_MAX + 1)) >= 0) {
        if (s_body_read[length - 1] == '\n')
            return dropped || length > 1;
        dropped = true;
    }
    return dropped;
}

BodyLine* read_body_line(TextReader* body, BodyLine* line)
{
    int length = text_reader_read_line(body, s_body_read, BODY_LINE_MAX + 1);
    if (length < 0)
        return NULL;
    bool ended = s_body_read[length - 1] == '\n';
    size_t text_length = 0;

    TextPos pos;
    bool has_pos = parse_body_pos(s_body_read, &pos);
    if (has_pos) {
        line->pos = text_pos_normalize(pos);
        const char* text = find_char_after(s_body_read, ']');
        text_length = strcspn(text, "\r\n");
        memcpy(line->text, text, text_length);
        line->text[text_length] = '\0';
    } else {
        // Without a position the text keeps what it held; callers skip
        // such lines by their block 0.
        line->pos.block = 0;
        line->pos.offset = 0;
    }
    // The copy is made first: the rest of an over-long line is read into
    // the same scratch buffer.
    line->cut = !ended && drop_rest_of_line(body);
    if (line->cut && has_pos)
        line->text[whole_chars_length(line->text, text_length, text_length)] = '\0';
    return line;
}

// True when p begins with tag and holds at least group bytes before the
// terminator, so the cursor may move past the whole group.
static bool begins_group(const char* p, const char* tag, size_t group)
{
    if (strncmp(p, tag, 6) != 0)
        return false;
    for (size_t i = 6; i < group; i++)
        if (p[i] == '\0')
            return false;
    return true;
}

int compare_entry_position(const IndexEntry* entry, const BodyLine* line)
{
    uint32_t entry_at = text_pos_linear(entry->body_pos);
    uint32_t line_at = text_pos_linear(line->pos);
    if (line_at > entry_at)
        return -1;
    // Any number of indent groups, then at most one heading group, then
    // at most one heading end, count towards the line's start.
    const char* p = line->text;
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
