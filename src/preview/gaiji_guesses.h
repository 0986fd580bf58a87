// The character behind each gaiji of the conversion: the user's map file,
// else the gaiji recognizer's guess (glyph/glyph.h); and preview/gaiji.map.
//
// A map file, in the form EPWING viewers read, one line per gaiji:
//
//   zA121<TAB>u525D<TAB>#剝     z full width, h half width, then the gaiji's
//   hA122<TAB>u01CE<TAB>#ǎ?     code in the book; u and the code point of
//   zA123<TAB>-<TAB>#           its character (no control character), or
//                               "-" for none; then "#" and the character,
//                               "?" after one that is not sure
//
// preview/gaiji.map holds every gaiji of the conversion, in their order.
// The user's map, gaiji.map beside dictbake.ini, names those it knows:
// its line wins over the recognizer's guess and is taken as it stands,
// and a line whose comment ends in "?" keeps its character not sure, as
// the preview's own file writes it, so that giving that file back changes
// nothing. Blanks (spaces or tabs) part the fields, the code's hex digits
// and letter may be of either case; empty lines and lines that begin with
// "#" are comments, and any other line is named with its number on
// standard error and in the report, and skipped.
//
// A gaiji's code in the book is the code of its place in its dump
// (zgaiji.txt, hgaiji.txt) counted from the dump's start code, by the
// rule the converter reads the text's gaiji tags with (book/gaiji_codes.h);
// without the dump, its code in GaijiMap.xml.
#ifndef DICTBAKE_PREVIEW_GAIJI_GUESSES_H
#define DICTBAKE_PREVIEW_GAIJI_GUESSES_H

#include <cstddef>

#include "preview/preview.h"

extern const char USER_GAIJI_MAP[];  // "gaiji.map", beside dictbake.ini

// Sets what each defined gaiji of preview->gaiji holds about its
// character (book_code, recognized, character, sure, from_map, text,
// folded) and its markup, and counts the guesses: reads the user's map,
// then recognizes every gaiji that has a bitmap, on the threads of the
// budget. The recognizer's data is glyphs.dat beside the program, or in
// ../share/dictbake from it (the Debian package); without it only the
// user's map names characters, and a line on standard error says so.
// 0, or -1 after printing why (memory).
int guess_gaiji(Preview* preview);

// Writes preview/gaiji.map. 0, or -1 after printing why.
int write_gaiji_map(const Preview* preview);

// A line of a map file (its line end left out) into its parts. False for
// a line that is none: then it is a comment when *comment is set, else
// malformed.
struct MapLine {
    bool half;
    unsigned code;       // row << 8 | cell
    uint32_t character;  // 0: "-", none
    bool sure;
};
bool read_map_line(const char* line, MapLine* out, bool* comment);

// Writes folded, a key folded for the search (UTF-8, length bytes), with
// each gaiji that the search takes for its character in the fold of that
// character.
void out_folded_gaiji(OutFile* out, const GaijiTable* table, const char* folded, size_t length);

// The guess of a defined glyph in report.json, after the fields it has:
//   , "book_code": "zA121", "guess": "剝", "sure": true,
//   "candidates": [{"character": "剝", "code_point": "525D", "score": 97}, ...]
// ("guess": null for none).
void out_json_guess(OutFile* out, const GaijiGlyph* glyph);

#endif
