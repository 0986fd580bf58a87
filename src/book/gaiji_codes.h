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

#endif
