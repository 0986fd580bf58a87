// Word index pages to index dump lines (the page layout is drawn in
// index_pages.h).
#include "dump/index_pages.h"

#include <cstdio>
#include <cstring>

#include "dump/text_stream.h"

namespace {

// Turns one index page into dump lines and collects the heading positions of its records.
// dump_index_page writes the page header, then walks the entries, working out each one's size from
// the page id, the fixed key length and the group byte. An entry is checked against the bytes left
// before its key or positions are read. Upper entries are only checked, while leaf entries go
// through put_key and, when they have positions, put_positions.
enum { POSITION_SIZE = 6, KEY_LIMIT = 255 };

unsigned long long big_endian(const unsigned char* p, size_t count)
{
    unsigned long long value = 0;
    // The first byte is the most significant: 01 02 gives 258.
    for (size_t i = 0; i < count; i++)
        value = value << 8 | p[i];
    return value;
}


const char UPPER_HEX[] = "0123456789ABCDEF";

// Writes the byte as two upper-case hex digits.
inline void put_byte_hex(unsigned value, char* out)
{
    out[0] = UPPER_HEX[(value >> 4) & 0xF];
    out[1] = UPPER_HEX[value & 0xF];
}

// Writes the key of length bytes at p and its length as "key[n]".
void put_key(DumpOutput* out, const unsigned char* p, size_t length, bool fixed)
{
    if (fixed)  // the padding is no part of the key
        while (length >= 2 && p[length - 1] == 0 && p[length - 2] == 0)
            length -= 2;
    char markup[KEY_LIMIT * 3 + 32];
    size_t used = write_plain_markup(p, length, markup);
    markup[used++] = '[';
    char digits[8];
    size_t count = 0;
    // Digits come out lowest first and are copied back in reverse; the count == 0 test makes an
    // empty key print "[0]".
    for (size_t rest = length; count == 0 || rest != 0; rest /= 10)
        digits[count++] = (char)('0' + rest % 10);
    while (count > 0)
        markup[used++] = digits[--count];
    markup[used++] = ']';
    dump_put(out, markup, used);
}

// "\t[text][heading]\n" for the two positions at p.
void put_positions(DumpOutput* out, const unsigned char* p,
                   std::vector<unsigned long long>* headings)
{
    char line[96];
    size_t used = 0;
    line[used++] = '\t';
    used += format_page_offset(big_endian(p, 4), (unsigned long)big_endian(p + 4, 2), line + used);
    used += format_page_offset(big_endian(p + 6, 4), (unsigned long)big_endian(p + 10, 2),
                               line + used);
    line[used++] = '\n';
    dump_put(out, line, used);
    unsigned long long heading_page = big_endian(p + 6, 4);
    // Page 0xe, offset 2 becomes 13 * 2048 + 2 = 26626.
    if (heading_page > 0)  // pages count from 1: page 0 names no heading
        headings->push_back((heading_page - 1) * BOOK_PAGE_SIZE + big_endian(p + 10, 2));
}

int fault(IndexPageResult* result, const char* what, unsigned entry)
{
    snprintf(result->fault, sizeof result->fault, "entry %u %s", entry, what);
    return -1;
}

}  // namespace

int dump_index_page(const unsigned char* bytes, unsigned long long page,
                    unsigned long long first, unsigned long long last, DumpOutput* out,
                    std::vector<unsigned long long>* headings, IndexPageResult* result)
{
    result->records = 0;
    result->fault[0] = '\0';
    unsigned id = bytes[0];
    size_t fixed_length = bytes[1];
    unsigned count = (unsigned)big_endian(bytes + 2, 2);
    char header[64];
    size_t header_length = 6;
    memcpy(header, "block#", 6);
    header_length += format_hex(page, header + header_length);
    memcpy(header + header_length, "\nID=", 4);
    put_byte_hex(id, header + header_length + 4);
    header[header_length + 6] = '\n';
    // Written before any entry is checked, so a damaged page still shows its block and ID lines.
    dump_put(out, header, header_length + 7);

    bool leaf = (id & INDEX_LEAF) != 0;
    bool grouped = leaf && (id & INDEX_GROUPED) != 0;
    size_t at = 4;
    for (unsigned entry = 1; entry <= count; entry++) {
        const unsigned char* p = bytes + at;
        size_t left = BOOK_PAGE_SIZE - at;
        unsigned group = 0;
        size_t lead = 0;  // bytes before the key
        if (grouped) {
            // Both the group byte and the length byte must be present before they are read.
            if (left < 2)
                return fault(result, "runs past the end of the page", entry);
            group = p[0];
            if (group != 0x00 && group != 0x80 && group != 0xC0)
                return fault(result, "has an unknown group code", entry);
            // A group's head has two more bytes between its length and its key.
            lead = group == 0x80 ? 4 : 2;
        } else if (fixed_length == 0) {
            lead = 1;
        }
        // Also covers the single length byte, which the next line reads.
        if (left < lead)
            return fault(result, "runs past the end of the page", entry);
        size_t key_length = grouped ? p[1] : fixed_length == 0 ? p[0] : fixed_length;
        // Upper entries end in a 4-byte page number, group heads in nothing, other leaf entries in
        // two 6-byte positions.
        size_t tail = !leaf ? 4 : group == 0x80 ? 0 : 2 * POSITION_SIZE;
        // An ungrouped leaf entry with its own length byte and a 12-byte key takes 1 + 12 + 12 =
        // 25 bytes.
        size_t size = lead + key_length + tail;
        // Keeps at within the page, so left cannot wrap below zero on the next round.
        if (size > left)
            return fault(result, "runs past the end of the page", entry);
        if (!leaf) {
            unsigned long long below = big_endian(p + lead + key_length, 4);
            if (below < first || below > last)
                return fault(result, "points at a page outside the index", entry);
        } else {
            if (grouped) {
                char prefix[3];
                put_byte_hex(group, prefix);
                prefix[2] = ':';
                dump_put(out, prefix, 3);
            }
            // Only fixed-length keys are padded; a key with its own length keeps trailing NULs.
            put_key(out, p + lead, key_length, !grouped && fixed_length != 0);
            if (tail == 0) {
                dump_put(out, "\n", 1);
            } else {
                put_positions(out, p + lead + key_length, headings);
                // Group heads are written but not counted, as they have no positions.
                result->records++;
            }
        }
        at += size;
    }
    return 0;
}
