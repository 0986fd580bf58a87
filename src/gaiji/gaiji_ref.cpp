// Gaiji tags of the text as character references.
//
//   <A121>  row 0xA1, cell 0x21: a gaiji, "&#xE000;" for the first one
//   <A021>  row below 0xA1: no gaiji, "&#xA0;&#x21;" (one per byte)
//
// A gaiji's code point is its place in its dump, counted 94 cells to a
// row from the dump's start code, added to the number of the first gaiji
// of its set (full width, or half width inside a narrow stretch), as a
// code point (book/gaiji_codes.h).
#include "book/gaiji_codes.h"
#include "dictbake.h"
#include "gaiji/gaiji.h"
#include "sjis/number_fields.h"
#include "sjis/sjis.h"

enum { CELLS_PER_ROW = 94, FIRST_GAIJI_ROW = 0xA1 };

void number_gaiji_sets(GaijiNumbering* n, int32_t full_count)
{
    n->full_first_code_point = GAIJI_FIRST_CODE_POINT;
    n->full_first_row = FIRST_GAIJI_ROW;
    // The half-width set takes the numbers after the full-width one and
    // starts at cell 0x21 of the row after the one the full-width counter
    // stands in.
    n->half_first_code_point = gaiji_code_point(gaiji_number(GAIJI_FIRST_CODE_POINT) + full_count);
    n->half_first_row = FIRST_GAIJI_ROW + full_count / CELLS_PER_ROW + 1;
}

// Appends "&#x" value in hex (at least min_digits, upper case) ";" at o.
static char* append_char_ref(char* o, uint32_t value, int min_digits)
{
    o = sjis_append_text(o, "&#x");
    o = sjis_write_hex_number(o, value, min_digits, true);
    *o++ = ';';
    return o;
}

size_t gaiji_char_ref(const char* tag, bool narrow, char* out)
{
    const char* digits = tag[0] == '<' ? tag + 1 : tag;
    int row = sjis_hex_pair(digits);
    // The cell is read only when the row's two digits are there.
    int cell = digits[0] != '\0' && digits[1] != '\0' ? sjis_hex_pair(digits + 2) : 0;
    if (row < FIRST_GAIJI_ROW) {
        // "&#x%02X;&#x%02X;"
        char* o = append_char_ref(out, (uint32_t)row, 2);
        o = append_char_ref(o, (uint32_t)cell, 2);
        *o = '\0';
        return (size_t)(o - out);
    }
    const GaijiNumbering* n = &g_run.gaiji;
    int32_t first = narrow ? n->half_first_code_point : n->full_first_code_point;
    int32_t start_row = narrow ? n->half_dump_start_row : n->full_dump_start_row;
    int32_t start_cell = narrow ? n->half_dump_start_cell : n->full_dump_start_cell;
    int32_t number = gaiji_number(first) + gaiji_dump_place(start_row, start_cell, row, cell);
    char* o = append_char_ref(out, (uint32_t)gaiji_code_point(number), 4);  // "&#x%04X;"
    *o = '\0';
    return (size_t)(o - out);
}
