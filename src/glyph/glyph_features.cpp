// The shape features of a glyph bitmap; see glyph_features.h.
#include "glyph/glyph_features.h"

#include <cmath>
#include <cstring>

enum {
    CANVAS_ROWS = GLYPH_ROWS * GLYPH_CANVAS_SCALE,  // 32
    BLUR_RADIUS = 2,
};

// Blur of a canvas dot, in canvas dots, and the width of the pooling
// weights: measured on bitmap fonts that are not among the references
// (less blur and a wider pool lost strokes; more blur lost the corners).
static const double BLUR_SIGMA = 0.7;
static const double POOL_SIGMA = 3.0;

// The weight at distance d of a Gaussian of that sigma. Worked out in
// double and rounded, so that the weights, and all that follows from
// them, come out alike with the exp of every C library.
static float gaussian(double d, double sigma)
{
    return (float)exp(-d * d / (2 * sigma * sigma));
}

void glyph_features_init(GlyphFeatureWork* work)
{
    memset(work, 0, sizeof *work);
    float sum = 0;
    for (int i = -BLUR_RADIUS; i <= BLUR_RADIUS; i++)
        sum += work->blur[i + BLUR_RADIUS] = gaussian(i, BLUR_SIGMA);
    for (float& weight : work->blur)
        weight /= sum;
    for (int which = 0; which < 2; which++) {
        int canvas_width = (which == 0 ? GLYPH_FULL_WIDTH : GLYPH_HALF_WIDTH) * GLYPH_CANVAS_SCALE;
        int columns = which == 0 ? GLYPH_GRID_ROWS : GLYPH_GRID_ROWS / 2;
        for (int i = 0; i < columns; i++) {
            double centre = (i + 0.5) * canvas_width / columns - 0.5;
            for (int x = 0; x < canvas_width; x++)
                work->pool_x[which][i][x] = gaussian(x - centre, POOL_SIGMA);
        }
    }
    for (int j = 0; j < GLYPH_GRID_ROWS; j++) {
        double centre = (j + 0.5) * CANVAS_ROWS / GLYPH_GRID_ROWS - 0.5;
        for (int y = 0; y < CANVAS_ROWS; y++)
            work->pool_y[j][y] = gaussian(y - centre, POOL_SIGMA);
    }
}

static bool dot(const uint16_t* rows, int x, int y)
{
    return (rows[y] >> (15 - x)) & 1;
}

int glyph_ink(const uint16_t* rows, int width)
{
    int ink = 0;
    for (int y = 0; y < GLYPH_ROWS; y++)
        for (int x = 0; x < width; x++)
            ink += dot(rows, x, y);
    return ink;
}

// Canvas A: each dot as a square of GLYPH_CANVAS_SCALE canvas dots.
static void draw_as_is(GlyphFeatureWork* work, const uint16_t* rows, int width)
{
    for (int y = 0; y < CANVAS_ROWS; y++)
        for (int x = 0; x < width * GLYPH_CANVAS_SCALE; x++)
            work->canvas[y][x] = dot(rows, x / GLYPH_CANVAS_SCALE, y / GLYPH_CANVAS_SCALE);
}

// Canvas B: the inked box grown to the cell's aspect, then stretched over
// the canvas, each canvas dot taking the bitmap dot under its centre.
static void draw_fitted(GlyphFeatureWork* work, const uint16_t* rows, int width)
{
    int x0 = width, x1 = -1, y0 = GLYPH_ROWS, y1 = -1;
    for (int y = 0; y < GLYPH_ROWS; y++)
        for (int x = 0; x < width; x++)
            if (dot(rows, x, y)) {
                x0 = x < x0 ? x : x0;
                x1 = x > x1 ? x : x1;
                y0 = y < y0 ? y : y0;
                y1 = y > y1 ? y : y1;
            }
    int canvas_width = width * GLYPH_CANVAS_SCALE;
    if (x1 < 0) {
        memset(work->canvas, 0, sizeof work->canvas);
        return;
    }
    float share_x = (float)(x1 - x0 + 1) / width, share_y = (float)(y1 - y0 + 1) / GLYPH_ROWS;
    float share = share_x > share_y ? share_x : share_y;
    float box_width = share * width, box_height = share * GLYPH_ROWS;
    float left = (x0 + x1 + 1) / 2.0f - box_width / 2, top = (y0 + y1 + 1) / 2.0f - box_height / 2;
    for (int y = 0; y < CANVAS_ROWS; y++) {
        int source_y = (int)floorf(top + (y + 0.5f) * box_height / CANVAS_ROWS);
        for (int x = 0; x < canvas_width; x++) {
            int source_x = (int)floorf(left + (x + 0.5f) * box_width / canvas_width);
            bool inside = source_x >= 0 && source_x < width && source_y >= 0 && source_y < GLYPH_ROWS;
            work->canvas[y][x] = inside && dot(rows, source_x, source_y) ? 1.0f : 0.0f;
        }
    }
}

// The canvas blurred into smooth (separable; outside the canvas is blank).
static void blur_canvas(GlyphFeatureWork* work, int canvas_width)
{
    float across[CANVAS_ROWS][GLYPH_FULL_WIDTH * GLYPH_CANVAS_SCALE];
    for (int y = 0; y < CANVAS_ROWS; y++)
        for (int x = 0; x < canvas_width; x++) {
            float sum = 0;
            for (int i = -BLUR_RADIUS; i <= BLUR_RADIUS; i++)
                if (x + i >= 0 && x + i < canvas_width)
                    sum += work->blur[i + BLUR_RADIUS] * work->canvas[y][x + i];
            across[y][x] = sum;
        }
    for (int y = 0; y < CANVAS_ROWS; y++)
        for (int x = 0; x < canvas_width; x++) {
            float sum = 0;
            for (int i = -BLUR_RADIUS; i <= BLUR_RADIUS; i++)
                if (y + i >= 0 && y + i < CANVAS_ROWS)
                    sum += work->blur[i + BLUR_RADIUS] * across[y + i][x];
            work->smooth[y][x] = sum;
        }
}

static float smooth_at(const GlyphFeatureWork* work, int canvas_width, int x, int y)
{
    if (x < 0 || y < 0 || x >= canvas_width || y >= CANVAS_ROWS)
        return 0;
    return work->smooth[y][x];
}

// Splits the gradient (gx, gy) between the two directions of the
// 45-degree sector it lies in (direction k points at k * 45 degrees, y
// downwards): gx, gy = a * d[k] + b * d[k + 1], both parts >= 0.
static void split_gradient(GlyphFeatureWork* work, int x, int y, float gx, float gy)
{
    const float root2 = 1.41421356f;
    float ax = fabsf(gx), ay = fabsf(gy);
    int k;
    float a, b;
    if (gx >= 0 && gy >= 0) {
        if (ax >= ay) { k = 0; a = ax - ay; b = ay * root2; }
        else { k = 1; a = ax * root2; b = ay - ax; }
    } else if (gy >= 0) {
        if (ay >= ax) { k = 2; a = ay - ax; b = ax * root2; }
        else { k = 3; a = ay * root2; b = ax - ay; }
    } else if (gx < 0) {
        if (ax >= ay) { k = 4; a = ax - ay; b = ay * root2; }
        else { k = 5; a = ax * root2; b = ay - ax; }
    } else {
        if (ay >= ax) { k = 6; a = ay - ax; b = ax * root2; }
        else { k = 7; a = ay * root2; b = ax - ay; }
    }
    work->planes[k][y][x] += a;
    work->planes[(k + 1) % GLYPH_DIRECTIONS][y][x] += b;
}

// The direction planes of the blurred canvas.
static void take_gradients(GlyphFeatureWork* work, int canvas_width)
{
    memset(work->planes, 0, sizeof work->planes);
    for (int y = 0; y < CANVAS_ROWS; y++)
        for (int x = 0; x < canvas_width; x++) {
            float nw = smooth_at(work, canvas_width, x - 1, y - 1);
            float n = smooth_at(work, canvas_width, x, y - 1);
            float ne = smooth_at(work, canvas_width, x + 1, y - 1);
            float w = smooth_at(work, canvas_width, x - 1, y);
            float e = smooth_at(work, canvas_width, x + 1, y);
            float sw = smooth_at(work, canvas_width, x - 1, y + 1);
            float s = smooth_at(work, canvas_width, x, y + 1);
            float se = smooth_at(work, canvas_width, x + 1, y + 1);
            float gx = (ne + 2 * e + se) - (nw + 2 * w + sw);
            float gy = (sw + 2 * s + se) - (nw + 2 * n + ne);
            if (gx != 0 || gy != 0)
                split_gradient(work, x, y, gx, gy);
        }
}

// Pools the planes onto the grid into out (directions, grid rows, grid
// columns), square-rooted and scaled to length 1.
static void pool_planes(GlyphFeatureWork* work, int width, float* out)
{
    int which = width == GLYPH_FULL_WIDTH ? 0 : 1;
    int canvas_width = width * GLYPH_CANVAS_SCALE;
    int columns = which == 0 ? GLYPH_GRID_ROWS : GLYPH_GRID_ROWS / 2;
    float across[GLYPH_GRID_ROWS][CANVAS_ROWS];
    int k = 0;
    for (int d = 0; d < GLYPH_DIRECTIONS; d++) {
        for (int i = 0; i < columns; i++)
            for (int y = 0; y < CANVAS_ROWS; y++) {
                const float* plane = work->planes[d][y];
                const float* weight = work->pool_x[which][i];
                float sum = 0;
                for (int x = 0; x < canvas_width; x++)
                    sum += plane[x] * weight[x];
                across[i][y] = sum;
            }
        for (int j = 0; j < GLYPH_GRID_ROWS; j++)
            for (int i = 0; i < columns; i++) {
                float sum = 0;
                for (int y = 0; y < CANVAS_ROWS; y++)
                    sum += across[i][y] * work->pool_y[j][y];
                out[k++] = sqrtf(sum);
            }
    }
    float length = 0;
    for (int i = 0; i < k; i++)
        length += out[i] * out[i];
    length = sqrtf(length);
    if (length > 0)
        for (int i = 0; i < k; i++)
            out[i] /= length;
}

void glyph_features(GlyphFeatureWork* work, const uint16_t* rows, int width, float* out)
{
    int half = glyph_feature_count(width) / 2;
    int canvas_width = width * GLYPH_CANVAS_SCALE;
    draw_as_is(work, rows, width);
    blur_canvas(work, canvas_width);
    take_gradients(work, canvas_width);
    pool_planes(work, width, out);
    draw_fitted(work, rows, width);
    blur_canvas(work, canvas_width);
    take_gradients(work, canvas_width);
    pool_planes(work, width, out + half);
}
