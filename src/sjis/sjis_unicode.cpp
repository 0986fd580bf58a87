// Shift_JIS to Unicode over the generated table; see sjis_unicode.h.
#include "sjis/sjis_unicode.h"

#include "sjis/number_fields.h"

// Index of a lead byte in the table, or -1 for a byte that leads nothing.
static constexpr int lead_index(unsigned char lead)
{
    if (lead >= 0x81 && lead <= 0x9F)
        return lead - 0x81;
    if (lead >= 0xE0 && lead <= 0xFC)
        return lead - 0xE0 + 31;
    return -1;
}

// Index of a trail byte in a row, or -1.
static constexpr int trail_index(unsigned char trail)
{
    if (trail >= 0x40 && trail <= 0x7E)
        return trail - 0x40;
    if (trail >= 0x80 && trail <= 0xFC)
        return trail - 0x80 + 63;
    return -1;
}

// The table's entries as numbers, read once from their hex digits.
struct DecodedTable {
    uint16_t entry[SJIS_LEAD_COUNT][SJIS_TRAIL_COUNT];
    DecodedTable()
    {
        for (int lead = 0; lead < SJIS_LEAD_COUNT; lead++)
            for (int trail = 0; trail < SJIS_TRAIL_COUNT; trail++) {
                const char* digits = SJIS_DOUBLE_BYTE_HEX[lead] + trail * 4;
                int value = 0;
                for (int i = 0; i < 4; i++)
                    value = value << 4 | sjis_hex_digit_value(digits[i]);
                entry[lead][trail] = (uint16_t)value;
            }
    }
};

// Built before main from the generated strings, which are constant data.
static const DecodedTable s_table;

// The table's entry for a lead and trail index: 0 unassigned, 0xFFFF a
// long code, else the code point.
static inline uint32_t table_entry(int lead, int trail)
{
    return s_table.entry[lead][trail];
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

uint32_t utf8_decode(const unsigned char* p, int* length)
{
    int count = p[0] < 0xC0 ? 1 : p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : 2;
    if (p[0] >= 0x80 && count == 1) {
        *length = 1;
        return 0xFFFD;
    }
    uint32_t point = count == 1 ? p[0] : p[0] & (0x7Fu >> count);
    for (int i = 1; i < count; i++) {
        if ((p[i] & 0xC0) != 0x80) {  // the terminator ends a cut sequence here
            *length = 1;
            return 0xFFFD;
        }
        point = point << 6 | (p[i] & 0x3F);
    }
    *length = count;
    return point;
}

size_t utf8_copy_cut(char* out, size_t size, const char* text, size_t length)
{
    size_t cut = length < size - 1 ? length : size - 1;
    while (cut < length && cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80)
        cut--;  // not inside a character
    memcpy(out, text, cut);
    out[cut] = '\0';
    return cut;
}

// The tables of sjis_to_utf8, made before main from sjis_decode (the
// tables above it in this file are made first).
struct Utf8Tables {
    int16_t lead[256];
    int16_t trail[256];
    SjisUtf8 utf8[SJIS_UTF8_DOUBLE_START + SJIS_LEAD_COUNT * SJIS_TRAIL_COUNT];

    static void encode(const unsigned char* bytes, size_t available, SjisUtf8* entry)
    {
        SjisChar c = sjis_decode(bytes, available);
        entry->length = 0;
        for (int i = 0; i < c.count; i++)
            entry->length = (unsigned char)(entry->length + utf8_encode(c.point[i], entry->bytes + entry->length));
    }
    Utf8Tables()
    {
        for (int b = 0; b < 256; b++) {
            lead[b] = (int16_t)lead_index((unsigned char)b);
            trail[b] = (int16_t)trail_index((unsigned char)b);
            const unsigned char alone = (unsigned char)b;
            encode(&alone, 1, &utf8[b]);
        }
        for (int b = 0; b < 256; b++)
            for (int t = 0; t < 256; t++)
                if (lead[b] >= 0 && trail[t] >= 0) {
                    const unsigned char code[2] = {(unsigned char)b, (unsigned char)t};
                    encode(code, 2, &utf8[SJIS_UTF8_DOUBLE_START + lead[b] * SJIS_TRAIL_COUNT + trail[t]]);
                }
    }
};
static const Utf8Tables s_utf8;

const SjisUtf8* const SJIS_UTF8 = s_utf8.utf8;
const int16_t* const SJIS_LEAD_INDEX = s_utf8.lead;
const int16_t* const SJIS_TRAIL_INDEX = s_utf8.trail;
