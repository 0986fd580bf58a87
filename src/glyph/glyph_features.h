// The shape features of a glyph bitmap: what the recognizer compares and
// what the reference data is made from. Both sides call this one function,
// so the two cannot part.
//
// A bitmap is 16 rows of 16 or 8 dots, bit 15 of a row the leftmost dot
// (an 8-dot row uses bits 15..8). The features are the directions of its
// edges, pooled over a grid:
//
//   1. Two canvases at twice the size (32 x 32, or 16 x 32): the bitmap as
//      it stands in its cell, and the bitmap with its inked box stretched
//      to fill the cell (aspect kept), so that the data sees both where a
//      glyph lies and what its shape is whatever its size.
//   2. Each canvas blurred a little, its gradient taken (Sobel) and split
//      between the two nearest of eight directions, 45 degrees apart.
//   3. Each direction plane pooled with Gaussian weights at the points of
//      an 8 x 8 grid (4 x 8 for a half-width cell): a stroke moved by one
//      dot or drawn thicker still lands on mostly the same points.
//   4. Each value square-rooted; each canvas's 512 (256) values scaled to
//      length 1.
//
// The vector holds canvas A's directions 0..7, each a grid row by row,
// then canvas B's the same way: 1024 values for a full-width bitmap, 512
// for a half-width one. A blank bitmap gives all zeros.
#ifndef DICTBAKE_GLYPH_FEATURES_H
#define DICTBAKE_GLYPH_FEATURES_H

#include <cstdint>

enum {
    GLYPH_ROWS = 16,
    GLYPH_FULL_WIDTH = 16,
    GLYPH_HALF_WIDTH = 8,
    GLYPH_DIRECTIONS = 8,
    GLYPH_GRID_ROWS = 8,
    GLYPH_CANVAS_SCALE = 2,
    GLYPH_FEATURES_MAX = 2 * GLYPH_DIRECTIONS * GLYPH_GRID_ROWS * GLYPH_GRID_ROWS,  // 1024
    // Changes whenever the features change: reference data made with
    // other features is refused.
    GLYPH_FEATURE_VERSION = 1,
};

// The features of a bitmap of that width (16 or 8): GLYPH_FEATURES_MAX
// for 16, half of it for 8.
inline int glyph_feature_count(int width)
{
    return width == GLYPH_FULL_WIDTH ? GLYPH_FEATURES_MAX : GLYPH_FEATURES_MAX / 2;
}

// The weights the features are made with and the buffers of one caller:
// filled by glyph_features_init, then used by one thread at a time.
struct GlyphFeatureWork {
    float blur[5];                        // the blur kernel, centre at 2
    float pool_x[2][GLYPH_GRID_ROWS][GLYPH_FULL_WIDTH * GLYPH_CANVAS_SCALE];  // by width 16, 8
    float pool_y[GLYPH_GRID_ROWS][GLYPH_ROWS * GLYPH_CANVAS_SCALE];
    float canvas[GLYPH_ROWS * GLYPH_CANVAS_SCALE][GLYPH_FULL_WIDTH * GLYPH_CANVAS_SCALE];
    float smooth[GLYPH_ROWS * GLYPH_CANVAS_SCALE][GLYPH_FULL_WIDTH * GLYPH_CANVAS_SCALE];
    float planes[GLYPH_DIRECTIONS][GLYPH_ROWS * GLYPH_CANVAS_SCALE][GLYPH_FULL_WIDTH * GLYPH_CANVAS_SCALE];
};

void glyph_features_init(GlyphFeatureWork* work);

// The features of rows (GLYPH_ROWS rows of width dots, width 16 or 8)
// into out, which holds glyph_feature_count(width) values.
void glyph_features(GlyphFeatureWork* work, const uint16_t* rows, int width, float* out);

// The dots of rows that are set.
int glyph_ink(const uint16_t* rows, int width);

#endif
