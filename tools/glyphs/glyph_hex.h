// Glyph bitmaps as text, one a line in the hex form of GNU Unifont:
//
//   4E00:0000000000000000000000000000FFFE00000000000000000000000000000000
//
// the code point in hex, a colon, then the rows top down, each row two
// hex digits for 8 dots or four for 16 (most significant bit leftmost).
// The references the data is made from and the glyphs of other fonts the
// recognizer is measured on are kept in this form; lines starting with
// "#" are comments.
#ifndef DICTBAKE_TOOLS_GLYPHS_GLYPH_HEX_H
#define DICTBAKE_TOOLS_GLYPHS_GLYPH_HEX_H

#include <cstdint>
#include <cstdio>
#include <vector>

struct DrawnGlyph {
    uint32_t code_point;
    int width;          // 16 or 8
    uint16_t rows[16];  // bit 15 the leftmost dot
};

// Appends the glyphs of path to out; lines of another form are skipped.
// 0, or -1 when the file cannot be read.
int read_glyph_hex(const char* path, std::vector<DrawnGlyph>* out);

// One glyph as a line.
void write_glyph_hex(FILE* file, const DrawnGlyph& glyph);

#endif
