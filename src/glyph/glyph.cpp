// The gaiji recognizer; see glyph.h.
//
// A bitmap's features (glyph_features.h) are mapped to a point of the
// reference data's space (glyph_data.h), and the characters whose points
// lie nearest are the candidates. With four-bit codes the squared
// distance to a character is a sum of one table entry per code byte: the
// tables are made once per bitmap, one entry for each of the 256 values
// of a byte. A first pass sums the first coarse_bytes entries of every
// character (the most telling dimensions), a lower bound of its distance;
// the SHORTLIST characters of the lowest bounds are finished, and the
// NEAREST closest of them give the candidates. (Finishing every character
// whose bound is below the NEAREST-th distance would make the search
// exact, but most bounds are: the shortlist found the same candidates in
// all but a few of a thousand glyphs of fonts that are not references, at
// a fraction of the time.)
#include "glyph/glyph.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glyph/glyph_data.h"
#include "glyph/glyph_features.h"

enum {
    NEAREST = 8,      // characters kept for the candidates and the margin
    SHORTLIST = 512,  // characters finished
};

struct GlyphRefs {
    uint8_t* bytes;
    GlyphSet sets[2];
    int* shape[2];  // per character: the index of the first character of its shape
};

struct Near {
    int index;
    float distance;
};

struct GlyphWork {
    const GlyphRefs* refs;
    GlyphFeatureWork features;
    float feature[GLYPH_FEATURES_MAX];
    float point[GLYPH_DIMENSIONS_MAX];
    float tables[GLYPH_DIMENSIONS_MAX / 2][256];
    float* bound;  // per character of the larger set
    // The shortlist, a heap of the highest bound on top.
    float short_bound[SHORTLIST];
    int short_index[SHORTLIST];
    int short_count;
    Near nearest[NEAREST];
    int near_count;
};

static const GlyphSet* set_of(const GlyphRefs* refs, int width)
{
    if (width == GLYPH_FULL_WIDTH)
        return &refs->sets[0];
    if (width == GLYPH_HALF_WIDTH)
        return &refs->sets[1];
    return NULL;
}

static int read_file(const char* path, uint8_t** bytes, size_t* length)
{
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return -1;
    uint8_t* buffer = NULL;
    size_t used = 0, size = 0;
    int status = 0;
    for (;;) {
        if (used == size) {
            size_t grown = size == 0 ? (size_t)1 << 22 : size * 2;
            uint8_t* bigger = (uint8_t*)realloc(buffer, grown);
            if (bigger == NULL) {
                status = -1;
                break;
            }
            buffer = bigger;
            size = grown;
        }
        size_t got = fread(buffer + used, 1, size - used, file);
        used += got;
        if (got == 0) {
            if (ferror(file))
                status = -1;
            break;
        }
    }
    fclose(file);
    if (status != 0) {
        free(buffer);
        return -1;
    }
    *bytes = buffer;
    *length = used;
    return 0;
}

static int* shapes_of(const GlyphSet* set)
{
    int* shape = (int*)malloc(sizeof(int) * (size_t)set->characters);
    if (shape == NULL)
        return NULL;
    for (int c = 0; c < set->characters; c++)
        shape[c] = (set->code_points[c] & GLYPH_SAME_SHAPE) != 0 ? shape[c - 1] : c;
    return shape;
}

GlyphRefs* glyph_refs_open(const char* path, char* error, size_t size)
{
    GlyphRefs* refs = (GlyphRefs*)calloc(1, sizeof(GlyphRefs));
    size_t length = 0;
    if (refs == NULL) {
        snprintf(error, size, "out of memory");
        return NULL;
    }
    if (read_file(path, &refs->bytes, &length) != 0) {
        snprintf(error, size, "cannot read %s", path);
        glyph_refs_close(refs);
        return NULL;
    }
    char why[160];
    if (glyph_data_parse(refs->bytes, length, refs->sets, why, sizeof why) != 0) {
        snprintf(error, size, "%s: %s", path, why);
        glyph_refs_close(refs);
        return NULL;
    }
    for (int s = 0; s < 2; s++)
        if ((refs->shape[s] = shapes_of(&refs->sets[s])) == NULL) {
            snprintf(error, size, "out of memory");
            glyph_refs_close(refs);
            return NULL;
        }
    return refs;
}

void glyph_refs_close(GlyphRefs* refs)
{
    if (refs == NULL)
        return;
    free(refs->shape[0]);
    free(refs->shape[1]);
    free(refs->bytes);
    free(refs);
}

int glyph_refs_characters(const GlyphRefs* refs, int width)
{
    const GlyphSet* set = set_of(refs, width);
    return set != NULL ? set->characters : 0;
}

GlyphWork* glyph_work_new(const GlyphRefs* refs)
{
    GlyphWork* work = (GlyphWork*)calloc(1, sizeof(GlyphWork));
    if (work == NULL)
        return NULL;
    work->refs = refs;
    glyph_features_init(&work->features);
    size_t most = (size_t)std::max(refs->sets[0].characters, refs->sets[1].characters);
    work->bound = (float*)malloc(sizeof(float) * most);
    if (work->bound == NULL) {
        glyph_work_free(work);
        return NULL;
    }
    return work;
}

void glyph_work_free(GlyphWork* work)
{
    if (work == NULL)
        return;
    free(work->bound);
    free(work);
}

// The bitmap's point, and the tables of squared differences to every
// value of every code byte.
static void make_tables(GlyphWork* work, const GlyphSet* set)
{
    int d = set->features, k = set->dimensions;
    for (int i = 0; i < k; i++)
        work->point[i] = 0;
    for (int f = 0; f < d; f++) {
        float value = work->feature[f];
        if (value == 0)
            continue;
        const float* row = set->projection + (size_t)f * k;
        for (int i = 0; i < k; i++)
            work->point[i] += value * row[i];
    }
    for (int m = 0; m < k / 2; m++) {
        float low[16], high[16];
        for (int v = 0; v < 16; v++) {
            float a = work->point[2 * m] - (set->offset[2 * m] + set->step[2 * m] * v);
            float b = work->point[2 * m + 1] - (set->offset[2 * m + 1] + set->step[2 * m + 1] * v);
            low[v] = a * a;
            high[v] = b * b;
        }
        float* table = work->tables[m];
        for (int byte = 0; byte < 256; byte++)
            table[byte] = low[byte & 15] + high[byte >> 4];
    }
}

// Keeps character c at distance among the NEAREST closest so far.
static void keep_near(GlyphWork* work, int c, float distance)
{
    int n = work->near_count;
    if (n == NEAREST && distance >= work->nearest[n - 1].distance)
        return;
    int at = n < NEAREST ? n++ : n - 1;
    while (at > 0 && work->nearest[at - 1].distance > distance) {
        work->nearest[at] = work->nearest[at - 1];
        at--;
    }
    work->nearest[at].index = c;
    work->nearest[at].distance = distance;
    work->near_count = n;
}

// The distance of character c, its bound (the coarse bytes) known.
static float finish_distance(const GlyphWork* work, const GlyphSet* set, int c, float bound)
{
    int rest = set->dimensions / 2 - set->coarse_bytes;
    const uint8_t* codes = set->fine + (size_t)c * rest;
    const float(*tables)[256] = work->tables + set->coarse_bytes;
    float sums[4] = {bound, 0, 0, 0};
    int m = 0;
    for (; m + 4 <= rest; m += 4)
        for (int i = 0; i < 4; i++)
            sums[i] += tables[m + i][codes[m + i]];
    for (; m < rest; m++)
        sums[0] += tables[m][codes[m]];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// The bound of every character: its coarse bytes' entries.
static void sum_bounds(GlyphWork* work, const GlyphSet* set)
{
    int n = set->characters, j = set->coarse_bytes;
    for (int c = 0; c < n; c++) {
        float sums[4] = {0, 0, 0, 0};
        int m = 0;
        for (; m + 4 <= j; m += 4)
            for (int i = 0; i < 4; i++)
                sums[i] += work->tables[m + i][set->coarse[(size_t)(m + i) * n + c]];
        for (; m < j; m++)
            sums[0] += work->tables[m][set->coarse[(size_t)m * n + c]];
        work->bound[c] = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    }
}

// Puts the entry at position at of the shortlist's heap where it belongs
// below it.
static void sift_down(GlyphWork* work, int at)
{
    int n = work->short_count;
    for (;;) {
        int child = 2 * at + 1;
        if (child >= n)
            return;
        if (child + 1 < n && work->short_bound[child + 1] > work->short_bound[child])
            child++;
        if (work->short_bound[child] <= work->short_bound[at])
            return;
        std::swap(work->short_bound[child], work->short_bound[at]);
        std::swap(work->short_index[child], work->short_index[at]);
        at = child;
    }
}

static void make_shortlist(GlyphWork* work, int n)
{
    work->short_count = 0;
    for (int c = 0; c < n; c++) {
        float bound = work->bound[c];
        if (work->short_count < SHORTLIST) {
            int at = work->short_count++;  // sift up
            work->short_bound[at] = bound;
            work->short_index[at] = c;
            while (at > 0 && work->short_bound[(at - 1) / 2] < work->short_bound[at]) {
                std::swap(work->short_bound[(at - 1) / 2], work->short_bound[at]);
                std::swap(work->short_index[(at - 1) / 2], work->short_index[at]);
                at = (at - 1) / 2;
            }
        } else if (bound < work->short_bound[0]) {
            work->short_bound[0] = bound;
            work->short_index[0] = c;
            sift_down(work, 0);
        }
    }
}

static void find_nearest(GlyphWork* work, const GlyphSet* set)
{
    sum_bounds(work, set);
    make_shortlist(work, set->characters);
    work->near_count = 0;
    for (int i = 0; i < work->short_count; i++) {
        int c = work->short_index[i];
        keep_near(work, c, finish_distance(work, set, c, work->short_bound[i]));
    }
}

// In double, so that every C library's exp gives the same whole score.
static int score_of(const GlyphSet* set, float distance)
{
    return (int)lround(100.0 * exp(-(double)distance / set->score_scale));
}

// The candidates from the nearest characters: by distance, except that
// the characters of one shape stand together, the first of them (the
// preferred one) in front.
static void make_guess(const GlyphWork* work, const GlyphSet* set, const int* shape,
                       GlyphGuess* guess)
{
    bool taken[NEAREST] = {false};
    guess->count = 0;
    for (int i = 0; i < work->near_count && guess->count < GLYPH_CANDIDATES; i++) {
        if (taken[i])
            continue;
        int group = shape[work->nearest[i].index];
        // The members of this shape among the nearest, by index.
        for (;;) {
            int best = -1;
            for (int m = i; m < work->near_count; m++)
                if (!taken[m] && shape[work->nearest[m].index] == group &&
                    (best < 0 || work->nearest[m].index < work->nearest[best].index))
                    best = m;
            if (best < 0 || guess->count == GLYPH_CANDIDATES)
                break;
            taken[best] = true;
            GlyphCandidate* candidate = &guess->candidates[guess->count++];
            candidate->code_point = set->code_points[work->nearest[best].index] & GLYPH_POINT_MASK;
            candidate->score = score_of(set, work->nearest[best].distance);
        }
    }
    float closest = work->nearest[0].distance;
    float other = INFINITY;  // the closest character of another shape
    int first_shape = shape[work->nearest[0].index];
    for (int i = 1; i < work->near_count; i++)
        if (shape[work->nearest[i].index] != first_shape) {
            other = work->nearest[i].distance;
            break;
        }
    guess->sure = closest <= set->sure_distance && other - closest >= set->sure_margin;
}

void glyph_recognize(GlyphWork* work, const uint16_t* rows, int width, GlyphGuess* guess)
{
    memset(guess, 0, sizeof *guess);
    const GlyphSet* set = set_of(work->refs, width);
    if (set == NULL || glyph_ink(rows, width) == 0)
        return;
    glyph_features(&work->features, rows, width, work->feature);
    make_tables(work, set);
    find_nearest(work, set);
    make_guess(work, set, work->refs->shape[width == GLYPH_FULL_WIDTH ? 0 : 1], guess);
}
