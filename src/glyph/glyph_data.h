// The reference data of the recognizer, glyphs.dat: for each character a
// point in a space of a few hundred dimensions where the references of one
// character lie close together and those of different characters apart
// (a linear map of the features of glyph_features.h, learnt at build time
// from the references), stored as four-bit codes.
//
// Layout, little-endian throughout, every field at a multiple of 4:
//
//   "DBGLYPHS"                     8 bytes
//   u32  format version            GLYPH_DATA_VERSION
//   u32  feature version           GLYPH_FEATURE_VERSION
//   two sets, the full-width (16) one first, then the half-width (8) one:
//     u32  width                   16 or 8
//     u32  features D              glyph_feature_count(width)
//     u32  dimensions K            even, at most GLYPH_DIMENSIONS_MAX
//     u32  characters N            at least 1
//     u32  coarse bytes J          1..K/2: the bytes of a code row read by
//                                  the first pass over all characters
//     f32  sure distance           the first candidate is sure within it
//     f32  sure margin             ... and with no other shape this close
//     f32  score scale             score = 100 * exp(-distance / scale)
//     f32  projection[D][K]        point[k] = sum over i of feature[i] * projection[i][k]
//     f32  offset[K], step[K]      dimension k of code v: offset[k] + step[k] * v
//     u32  code_points[N]          bit 31: draws like the character before it
//                                  (one shape, the preferred character first)
//     u8   coarse[J][N]            byte m of every character for m < J (by
//                                  byte, so that the first pass reads them
//                                  in a row), then
//     u8   fine[N][K/2 - J]        each character's other bytes; byte m of a
//                                  character holds dimension 2m in its low
//                                  nibble, 2m + 1 in its high
//     padding to a multiple of 4
//
// A distance is the squared distance between two points.
#ifndef DICTBAKE_GLYPH_DATA_H
#define DICTBAKE_GLYPH_DATA_H

#include <cstddef>
#include <cstdint>

enum {
    GLYPH_DATA_VERSION = 1,
    GLYPH_DIMENSIONS_MAX = 256,
    GLYPH_SAME_SHAPE = 1u << 31,  // in code_points
    GLYPH_POINT_MASK = 0x1FFFFF,
};

// One set of the file; the arrays point into the bytes it was read from,
// or into the writer's own arrays.
struct GlyphSet {
    int width;
    int features;
    int dimensions;
    int characters;
    int coarse_bytes;
    float sure_distance;
    float sure_margin;
    float score_scale;
    const float* projection;
    const float* offset;
    const float* step;
    const uint32_t* code_points;
    const uint8_t* coarse;
    const uint8_t* fine;
};

// Finds the two sets in bytes (length bytes, read whole from the file)
// and checks that they fit. 0, or -1 with the reason in error (size
// bytes, terminated).
int glyph_data_parse(const uint8_t* bytes, size_t length, GlyphSet sets[2], char* error,
                     size_t size);

// Writes the two sets to path. 0, or -1 when the file cannot be written.
int glyph_data_write(const char* path, const GlyphSet sets[2]);

#endif
