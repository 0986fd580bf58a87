// JIS X 0208 to Shift_JIS, for texts that come in the book's own code.
//
// A JIS X 0208 character is two bytes, row and cell, each 0x21..0x7E
// (EUC-JP sets the high bit of both). Shift_JIS packs two rows into one
// lead byte: rows 0x21..0x5E lead with 0x81..0x9F, rows 0x5F..0x7E with
// 0xE0..0xEF; an odd row takes trail bytes 0x40..0x9E (0x7F skipped), an
// even row 0x9F..0xFC.
//
//   0x30 0x21 (亜) -> 0x88 0x9F      0x24 0x22 (あ) -> 0x82 0xA0
#ifndef DICTBAKE_JIS_H
#define DICTBAKE_JIS_H

#include <cstddef>

// True when both bytes lie in 0x21..0x7E.
inline bool is_jis_pair(unsigned char row, unsigned char cell)
{
    return row >= 0x21 && row <= 0x7E && cell >= 0x21 && cell <= 0x7E;
}

// Writes the Shift_JIS form of the JIS X 0208 character row/cell (both
// 0x21..0x7E, see is_jis_pair) into out[0] and out[1]. No terminator.
inline void jis_to_sjis(unsigned char row, unsigned char cell, char* out)
{
    unsigned int lead = (unsigned int)(row + 1) / 2 + (row <= 0x5E ? 0x70 : 0xB0);
    // Odd rows: cell + 0x1F, or 0x20 above 0x5F; even rows: cell + 0x7E.
    // Without a branch: in a text the rows change from character to
    // character.
    unsigned int odd = row & 1u;
    unsigned int trail = cell + 0x7Eu - odd * (0x7Eu - 0x1Fu - (cell > 0x5F ? 1u : 0u));
    out[0] = (char)lead;
    out[1] = (char)trail;
}

// Copies an EUC-JP text (JIS X 0208 with the high bits set) as Shift_JIS:
// two-byte characters converted, ASCII kept, a half-width kana (0x8E and
// its byte) as its one Shift_JIS byte, and any other byte as "?". out
// holds size bytes (at least 1) and is terminated; the copy stops where
// the next character would not fit.
void euc_to_sjis(const char* euc, char* out, size_t size);

#endif
