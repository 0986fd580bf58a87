// The gaiji recognizer: which Unicode characters a 16x16 or 8x16 bitmap
// most likely draws.
//
//   GlyphRefs* refs = glyph_refs_open("glyphs.dat", error, sizeof error);
//   GlyphWork* work = glyph_work_new(refs);
//   GlyphGuess guess;
//   glyph_recognize(work, rows, 16, &guess);  // guess.candidates[0] ...
//
// A bitmap is 16 rows, bit 15 of a row its leftmost dot; a half-width
// (8-dot) bitmap uses bits 15..8 of each row and is matched only against
// the narrow forms of the reference data, a full-width one only against
// the wide forms. The reference data (glyph_data.h) is made at build time
// from the references' fonts; one GlyphRefs may serve many GlyphWork, one
// per thread.
//
// A guess holds up to five candidates, closest first, each with a score
// from 0 to 100: 100 is a bitmap exactly like the references of its
// character, and it falls as the bitmap moves away from them. Characters
// that every reference draws alike (Latin B, Greek Beta, Cyrillic Ve)
// are one shape: they stand together in the list, the preferred one of
// them first. The first candidate is sure when it is close to its
// references and no candidate of another shape comes near it; a blank
// bitmap has no candidates at all.
#ifndef DICTBAKE_GLYPH_H
#define DICTBAKE_GLYPH_H

#include <cstddef>
#include <cstdint>

enum { GLYPH_CANDIDATES = 5 };

struct GlyphCandidate {
    uint32_t code_point;
    int score;  // 0..100
};

struct GlyphGuess {
    int count;  // 0..GLYPH_CANDIDATES
    bool sure;  // about candidates[0]
    GlyphCandidate candidates[GLYPH_CANDIDATES];
};

struct GlyphRefs;
struct GlyphWork;

// Reads the reference data file at path. NULL when it cannot be read or
// is not reference data of this program's features, with the reason in
// error (size bytes, terminated; English).
GlyphRefs* glyph_refs_open(const char* path, char* error, size_t size);
void glyph_refs_close(GlyphRefs* refs);

// How many characters the data knows for bitmaps of that width.
int glyph_refs_characters(const GlyphRefs* refs, int width);

// The buffers of one caller of glyph_recognize; NULL when memory is
// short. It must not outlive refs.
GlyphWork* glyph_work_new(const GlyphRefs* refs);
void glyph_work_free(GlyphWork* work);

// The candidates for rows (GLYPH_ROWS rows of width dots, width 16 or 8;
// any other width gives no candidates) into guess.
void glyph_recognize(GlyphWork* work, const uint16_t* rows, int width, GlyphGuess* guess);

#endif
