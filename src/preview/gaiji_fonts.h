// The gaiji of a conversion, read from its two gaiji files, and how the
// pages draw them.
//
//   GaijiMap.xml:  <gaijiMap unicode="#xE000" ebcode="A121"/>
//   Gaiji.xml:     <fontSet size="16X16" start="A121">
//                  <fontData ebcode="A121" unicode="#xE000">
//                         #                  16 rows of "#" (a dot) and
//                  ...                       " ", 16 or 8 columns
//                  </fontData>
//
// A gaiji is a private-use code point that the converter gives a gaiji
// (U+E000..U+F8FF, then U+F0000 on: book/gaiji_codes.h) in the text. Each
// is drawn as an inline SVG of the text's height (1em high, 1em or 0.5em
// wide) that uses one symbol per page, written at the end of the page:
//
//   <svg class="gaiji" width="1em" height="1em"><use href="#gE000"/></svg>
//   <symbol id="gE000" viewBox="0 0 16 16"><path d="M7 0h1v1h-1z..."/></symbol>
#ifndef DICTBAKE_PREVIEW_GAIJI_FONTS_H
#define DICTBAKE_PREVIEW_GAIJI_FONTS_H

#include <cstdint>

#include "book/gaiji_codes.h"
#include "glyph/glyph.h"
#include "preview/out_file.h"

enum {
    GAIJI_ROWS = 16,
    GAIJI_POINTS = GAIJI_CODE_COUNT,  // the table's code points, by gaiji number
    PLACE_TEXT_SIZE = 160,  // a heading kept to name where something was met
};

// Where something was first met: the entry's heading (UTF-8, cut at a
// character), its page and its id.
struct Place {
    char heading[PLACE_TEXT_SIZE];
    int page;
    char id[24];
};

struct GaijiGlyph {
    bool defined;      // in GaijiMap.xml or Gaiji.xml
    bool has_bitmap;   // Gaiji.xml gave it at least one row
    unsigned char width;  // 16 or 8
    char ebcode[8];
    uint16_t rows[GAIJI_ROWS];  // bit 15 is the leftmost dot
    long long uses;
    Place first;
    char* path;           // the SVG path of its dots, made at the load
    size_t path_length;
    char use[256];        // the markup of one use (gaiji_set_markup)
    size_t use_length;

    // The character behind it (preview/gaiji_guesses.h).
    char book_code[8];       // "zA121": z full width, h half width, its code in the book
    GlyphGuess recognized;   // the recognizer's candidates (none: count 0)
    uint32_t character;      // the user's map's, else the first candidate; 0: none
    bool sure;               // about character
    bool from_map;           // the user's map names it
    char text[8];            // character as UTF-8, "" for none
    char folded[16];         // what the search takes it for: text folded when sure, else ""
};

// What a glyph's character is: a sure guess (or the user's map's), one
// not sure, or none.
enum GuessKind { GUESS_SURE, GUESS_UNSURE, GUESS_UNKNOWN, GUESS_KINDS };

inline GuessKind guess_kind(const GaijiGlyph* glyph)
{
    return glyph->character == 0 ? GUESS_UNKNOWN : glyph->sure ? GUESS_SURE : GUESS_UNSURE;
}

struct GaijiTable {
    GaijiGlyph* glyphs;  // one per code point of the range
    int defined;
    int full_width;
    int half_width;
};

// The index in the table of a code point, its gaiji number; -1 for a code
// point that is no gaiji's.
inline int gaiji_index(uint32_t point)
{
    if (point > 0x10FFFF)
        return -1;
    int32_t number = gaiji_number((int32_t)point);
    return number >= 0 && number < GAIJI_POINTS && (uint32_t)gaiji_code_point(number) == point
               ? (int)number
               : -1;
}

// The code point of the table's index.
inline uint32_t gaiji_point(int index)
{
    return (uint32_t)gaiji_code_point(index);
}

inline bool is_gaiji_point(uint32_t point)
{
    return gaiji_index(point) >= 0;
}

// Any private-use code point, a gaiji's or not.
inline bool is_private_use_point(uint32_t point)
{
    return (point >= 0xE000 && point <= 0xF8FF) || (point >= 0xF0000 && point <= 0xFFFFD) ||
           (point >= 0x100000 && point <= 0x10FFFD);
}

// Reads both files into table. 0, or -1 when either cannot be opened or
// memory is short (the table is then empty).
int gaiji_table_load(GaijiTable* table, const char* map_path, const char* font_path);
void gaiji_table_free(GaijiTable* table);

// The glyph of a gaiji's code point (is_gaiji_point).
inline GaijiGlyph* gaiji_glyph(GaijiTable* table, uint32_t point)
{
    return &table->glyphs[gaiji_index(point)];
}

// The SVG path of a glyph's dots ("M7 0h1v1h-1z" for each run of dots).
inline void out_gaiji_path(OutFile* out, const GaijiGlyph* glyph)
{
    out_bytes(out, glyph->path, glyph->path_length);
}

// Makes the markup of a use of the glyph of code point point (which has a
// bitmap), with the character behind it when it has one: its title (the
// character, "?" after one that is not sure) and the text a copy takes,
// which readers of the page hear and a screen does not show.
//
//   <svg class="gaiji" width="1em" height="1em"><use href="#gE000"/></svg>
//   <svg class="gaiji" width="1em" height="1em" aria-hidden="true"><title>剝</title>
//   <use href="#gE000"/></svg><span class="gaiji-text">剝</span>
void gaiji_set_markup(GaijiGlyph* glyph, uint32_t point);

// The inline SVG of one use of a gaiji that has a bitmap.
inline void out_gaiji_use(OutFile* out, const GaijiGlyph* glyph)
{
    out_bytes(out, glyph->use, glyph->use_length);
}

// The gaiji drawn on a page being written, by their index in the range.
struct GaijiMarks {
    bool drawn[GAIJI_POINTS];
};

// The symbols of the gaiji marked, for the end of the page; clears the
// marks.
void out_page_symbols(OutFile* out, const GaijiTable* table, GaijiMarks* marks);

// The mark of a gaiji that has no bitmap, or of a private-use code point
// that no gaiji has: a red geta mark, titled with the code point.
void out_gaiji_missing(OutFile* out, uint32_t point);

// A text of the book as UTF-8 (a heading, a key, a line, with its gaiji
// as their private-use code points) as the pages show it: escaped, each
// gaiji that has a bitmap drawn from it and marked in marks, any other
// private-use code point as the missing mark.
void out_book_text(OutFile* out, const GaijiTable* table, GaijiMarks* marks, const char* text);

#endif
