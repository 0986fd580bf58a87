// Shift_JIS to Unicode over the generated table; see sjis_unicode.h.
#include "sjis/sjis_unicode.h"

// Index of a lead byte in the table, or -1 for a byte that leads nothing.
static int lead_index(unsigned char lead)
{
    if (lead >= 0x81 && lead <= 0x9F)
        return lead - 0x81;
    if (lead >= 0xE0 && lead <= 0xFC)
        return lead - 0xE0 + 31;
    return -1;
}

// Index of a trail byte in a row, or -1.
static int trail_index(unsigned char trail)
{
    if (trail >= 0x40 && trail <= 0x7E)
        return trail - 0x40;
    if (trail >= 0x80 && trail <= 0xFC)
        return trail - 0x80 + 63;
    return -1;
}

static int hex_value(char c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// The table's entries as numbers, read once from their hex digits.
struct DecodedTable {
    uint16_t entry[SJIS_LEAD_COUNT][SJIS_TRAIL_COUNT];
    DecodedTable()
    {
        for (int lead = 0; lead < SJIS_LEAD_COUNT; lead++)
            for (int trail = 0; trail < SJIS_TRAIL_COUNT; trail++) {
                const char* digits = SJIS_DOUBLE_BYTE_HEX[lead] + trail * 4;
                entry[lead][trail] =
                    (uint16_t)(hex_value(digits[0]) << 12 | hex_value(digits[1]) << 8 |
                               hex_value(digits[2]) << 4 | hex_value(digits[3]));
            }
    }
};

// The table's entry for a lead and trail index: 0 unassigned, 0xFFFF a
// long code, else the code point.
static uint32_t table_entry(int lead, int trail)
{
    static const DecodedTable table;  // built at the first use, thread-safe
    return table.entry[lead][trail];
}

// The code points of a long code (binary search: the list is in code order).
static void find_long_code(uint16_t code, SjisChar* c)
{
    int low = 0;
    int high = SJIS_LONG_CODE_COUNT - 1;
    while (low <= high) {
        int middle = (low + high) / 2;
        const SjisLongCode* entry = &SJIS_LONG_CODES[middle];
        if (entry->code == code) {
            c->point[0] = entry->first;
            c->point[1] = entry->second;
            c->count = entry->second != 0 ? 2 : 1;
            return;
        }
        if (entry->code < code)
            low = middle + 1;
        else
            high = middle - 1;
    }
}

SjisChar sjis_decode(const unsigned char* p, size_t available)
{
    SjisChar c = {1, 0, {0, 0}};
    if (p[0] < 0x80) {
        c.count = 1;
        c.point[0] = p[0];
        return c;
    }
    int lead = lead_index(p[0]);
    if (lead < 0) {
        uint16_t single = SJIS_SINGLE_BYTE[p[0] - 0x80];
        if (single != 0) {
            c.count = 1;
            c.point[0] = single;
        }
        return c;
    }
    int trail = available >= 2 ? trail_index(p[1]) : -1;
    if (trail < 0)
        return c;
    c.length = 2;
    uint32_t entry = table_entry(lead, trail);
    if (entry == 0xFFFF) {
        find_long_code((uint16_t)(p[0] << 8 | p[1]), &c);
    } else if (entry != 0) {
        c.count = 1;
        c.point[0] = entry;
    }
    return c;
}

int utf8_encode(uint32_t point, char* out)
{
    if ((point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        point = 0xFFFD;
    if (point < 0x80) {
        out[0] = (char)point;
        return 1;
    }
    if (point < 0x800) {
        out[0] = (char)(0xC0 | point >> 6);
        out[1] = (char)(0x80 | (point & 0x3F));
        return 2;
    }
    if (point < 0x10000) {
        out[0] = (char)(0xE0 | point >> 12);
        out[1] = (char)(0x80 | (point >> 6 & 0x3F));
        out[2] = (char)(0x80 | (point & 0x3F));
        return 3;
    }
    out[0] = (char)(0xF0 | point >> 18);
    out[1] = (char)(0x80 | (point >> 12 & 0x3F));
    out[2] = (char)(0x80 | (point >> 6 & 0x3F));
    out[3] = (char)(0x80 | (point & 0x3F));
    return 4;
}
