// The code points of a converted book's gaiji, as the converter gives
// them and the preview reads them: gaiji number n (0 for the first, the
// full-width ones before the half-width ones) has
//
//   number      0 ... 6399          6400 ... 8835
//   code point  U+E000 ... U+F8FF   U+F0000 ... U+F0983
//
// private-use code points throughout, none a compatibility ideograph
// (U+F900 on) or a code point that XML refuses (U+FFFE, U+FFFF). A book
// holds at most GAIJI_CODE_COUNT gaiji: one for each new code of rows
// 0xA1..0xFE, cells 0x21..0x7E.
#ifndef DICTBAKE_BOOK_GAIJI_CODES_H
#define DICTBAKE_BOOK_GAIJI_CODES_H

#include <cstdint>

enum {
    GAIJI_CODE_COUNT = 94 * 94,
    GAIJI_FIRST_CODE_POINT = 0xE000,
    GAIJI_BMP_CODE_POINTS = 0xF900 - 0xE000,  // U+E000..U+F8FF
    GAIJI_SUPPLEMENTARY_CODE_POINT = 0xF0000,
};

// The code point of gaiji number (numbers below 0, which a tag before its
// dump's start code gives, count down from U+E000), and back.
inline int32_t gaiji_code_point(int32_t number)
{
    return number < GAIJI_BMP_CODE_POINTS
               ? GAIJI_FIRST_CODE_POINT + number
               : GAIJI_SUPPLEMENTARY_CODE_POINT + (number - GAIJI_BMP_CODE_POINTS);
}

inline int32_t gaiji_number(int32_t code_point)
{
    return code_point < GAIJI_SUPPLEMENTARY_CODE_POINT
               ? code_point - GAIJI_FIRST_CODE_POINT
               : code_point - GAIJI_SUPPLEMENTARY_CODE_POINT + GAIJI_BMP_CODE_POINTS;
}

// The codes of a dump's gaiji (zgaiji.txt, hgaiji.txt): the dump's font
// set line names the code of its first gaiji,
//
//   <fontSet size="16X16" start="A121">
//
// and the others follow it, 94 cells to a row (0x21..0x7E), in the order
// they stand in; the converter reads a gaiji tag of the text by its place
// in that order.
enum { GAIJI_DUMP_CELLS = 94, GAIJI_DUMP_FIRST_CELL = 0x21 };

// The start code of a font set line: the four hex digits right after the
// quote that follows the first "start=". False, and nothing set, when the
// line has no "start=" or its four digits are cut by the line end or the
// end of the text.
bool gaiji_dump_start(const char* line, int32_t* row, int32_t* cell);

// The place in its dump of the gaiji of code row, cell (0 for the start
// code; below 0 for a code before it).
inline int32_t gaiji_dump_place(int32_t start_row, int32_t start_cell, int32_t row, int32_t cell)
{
    return (row - start_row) * GAIJI_DUMP_CELLS + (cell - start_cell);
}

// The code of the gaiji at place (0 or more) of a dump whose start code
// is start_row, start_cell (a cell of 0x21..0x7E).
inline void gaiji_dump_code(int32_t start_row, int32_t start_cell, int32_t place, int32_t* row,
                            int32_t* cell)
{
    int32_t cells = start_cell - GAIJI_DUMP_FIRST_CELL + place;
    *row = start_row + cells / GAIJI_DUMP_CELLS;
    *cell = GAIJI_DUMP_FIRST_CELL + cells % GAIJI_DUMP_CELLS;
}

#endif
