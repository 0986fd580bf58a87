// The reference data file; see glyph_data.h.
#include "glyph/glyph_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "glyph/glyph_features.h"

// Reads and writes the reference data file, with both directions following one fixed order of
// fields. Parsing moves a cursor through the caller's bytes, checks each set's header before using
// its sizes, and then points the set's arrays into those bytes instead of copying them. The bytes
// must therefore outlive the sets and start at an address fit for floats. Writing emits the same
// fields from the caller's arrays, and any change to the order must be made on both sides.
static const char MAGIC[8] = {'D', 'B', 'G', 'L', 'Y', 'P', 'H', 'S'};

enum { SET_HEADER_WORDS = 8 };

static size_t padded(size_t length)
{
    // Rounds up to a multiple of 4: 5 becomes 8, while 8 stays 8.
    return (length + 3) & ~(size_t)3;
}

// Bytes of the set after its header.
static size_t set_body_bytes(const GlyphSet* set)
{
    size_t d = (size_t)set->features, k = (size_t)set->dimensions, n = (size_t)set->characters;
    // The code bytes need no term for coarse_bytes, since n * j coarse and n * (k / 2 - j) fine
    // bytes add up to n * k / 2. With 3 characters of 10 dimensions that is 15 bytes, padded to
    // 16.
    return 4 * (d * k + 2 * k + n) + padded(n * k / 2);
}

struct Cursor {
    const uint8_t* at;
    size_t left;
};

// Leaves the cursor and word untouched when fewer than 4 bytes are left.
static bool take_word(Cursor* cursor, uint32_t* word)
{
    if (cursor->left < 4)
        return false;
    memcpy(word, cursor->at, 4);
    cursor->at += 4;
    cursor->left -= 4;
    return true;
}

// The result points into the parsed bytes themselves; NULL means too few are left, and the cursor
// then stays where it was.
static const void* take_bytes(Cursor* cursor, size_t length)
{
    if (cursor->left < length)
        return NULL;
    const void* at = cursor->at;
    cursor->at += length;
    cursor->left -= length;
    return at;
}

static float word_float(uint32_t word)
{
    float value;
    // Copies the bit pattern; a cast would convert the number's value instead.
    memcpy(&value, &word, 4);
    return value;
}

static int parse_set(Cursor* cursor, int width, GlyphSet* set, char* error, size_t size)
{
    uint32_t words[SET_HEADER_WORDS];
    for (uint32_t& word : words)
        if (!take_word(cursor, &word)) {
            snprintf(error, size, "cut short in the header of the %d-dot set", width);
            return -1;
        }
    set->width = (int)words[0];
    set->features = (int)words[1];
    set->dimensions = (int)words[2];
    set->characters = (int)words[3];
    set->coarse_bytes = (int)words[4];
    set->sure_distance = word_float(words[5]);
    set->sure_margin = word_float(words[6]);
    set->score_scale = word_float(words[7]);
    // The raw words are tested, not the ints stored above, so a huge value cannot pass as a
    // negative one. The negated comparison also turns down a NaN scale, for which every comparison
    // is false.
    if (words[0] != (uint32_t)width || words[1] != (uint32_t)glyph_feature_count(width) ||
        words[2] == 0 || words[2] % 2 != 0 || words[2] > GLYPH_DIMENSIONS_MAX || words[3] == 0 ||
        words[3] > GLYPH_POINT_MASK || words[4] == 0 || words[4] > words[2] / 2 ||
        !(set->score_scale > 0) || !std::isfinite(set->sure_distance) ||
        !std::isfinite(set->sure_margin)) {
        snprintf(error, size, "the header of the %d-dot set does not fit these features", width);
        return -1;
    }
    size_t d = words[1], k = words[2], n = words[3], j = words[4];
    // This one check covers all the arrays below, which is why their take_bytes results are not
    // tested. It relies on the sizes having passed the header check.
    if (cursor->left < set_body_bytes(set)) {
        snprintf(error, size, "cut short in the %d-dot set", width);
        return -1;
    }
    set->projection = (const float*)take_bytes(cursor, 4 * d * k);
    set->offset = (const float*)take_bytes(cursor, 4 * k);
    set->step = (const float*)take_bytes(cursor, 4 * k);
    set->code_points = (const uint32_t*)take_bytes(cursor, 4 * n);
    set->coarse = (const uint8_t*)take_bytes(cursor, n * j);
    set->fine = (const uint8_t*)take_bytes(cursor, n * (k / 2 - j));
    // Steps over the padding so that the next set starts at a multiple of 4 and the last one ends
    // exactly at the end of the data.
    take_bytes(cursor, padded(n * k / 2) - n * k / 2);
    // shapes_of in glyph.cpp looks up the previous character for each one with this bit, and the
    // first character has none.
    if ((set->code_points[0] & GLYPH_SAME_SHAPE) != 0) {
        snprintf(error, size, "the %d-dot set begins with a second character of a shape", width);
        return -1;
    }
    return 0;
}

int glyph_data_parse(const uint8_t* bytes, size_t length, GlyphSet sets[2], char* error,
                     size_t size)
{
    // The lowest byte of 1 comes first in memory only on a little-endian machine. Words and arrays
    // are used as they lie, with no byte swapping.
    const uint32_t probe = 1;
    uint8_t first;
    memcpy(&first, &probe, 1);
    if (first != 1) {
        snprintf(error, size, "the reference data is little-endian and this machine is not");
        return -1;
    }
    if (length < sizeof MAGIC || memcmp(bytes, MAGIC, sizeof MAGIC) != 0) {
        snprintf(error, size, "not reference data of dictbake");
        return -1;
    }
    Cursor cursor = {bytes + sizeof MAGIC, length - sizeof MAGIC};
    uint32_t version, features;
    if (!take_word(&cursor, &version) || !take_word(&cursor, &features) ||
        version != GLYPH_DATA_VERSION || features != GLYPH_FEATURE_VERSION) {
        snprintf(error, size, "reference data of another version");
        return -1;
    }
    if (parse_set(&cursor, GLYPH_FULL_WIDTH, &sets[0], error, size) != 0 ||
        parse_set(&cursor, GLYPH_HALF_WIDTH, &sets[1], error, size) != 0)
        return -1;
    // Both sets must use up the data exactly, so a file with anything appended is rejected.
    if (cursor.left != 0) {
        snprintf(error, size, "%zu bytes after the reference data", cursor.left);
        return -1;
    }
    return 0;
}

static void write_word(FILE* file, uint32_t word)
{
    fwrite(&word, 4, 1, file);
}

static void write_float(FILE* file, float value)
{
    uint32_t word;
    memcpy(&word, &value, 4);
    write_word(file, word);
}

// count items of size bytes from at (which may be NULL when count is 0).
static void write_items(FILE* file, const void* at, size_t size, size_t count)
{
    if (count > 0)
        fwrite(at, size, count, file);
}

static void write_set(FILE* file, const GlyphSet* set)
{
    size_t d = (size_t)set->features, k = (size_t)set->dimensions, n = (size_t)set->characters;
    size_t j = (size_t)set->coarse_bytes;
    write_word(file, (uint32_t)set->width);
    write_word(file, (uint32_t)set->features);
    write_word(file, (uint32_t)set->dimensions);
    write_word(file, (uint32_t)set->characters);
    write_word(file, (uint32_t)set->coarse_bytes);
    write_float(file, set->sure_distance);
    write_float(file, set->sure_margin);
    write_float(file, set->score_scale);
    write_items(file, set->projection, 4, d * k);
    write_items(file, set->offset, 4, k);
    write_items(file, set->step, 4, k);
    write_items(file, set->code_points, 4, n);
    write_items(file, set->coarse, 1, n * j);
    write_items(file, set->fine, 1, n * (k / 2 - j));
    static const uint8_t zeros[4] = {0, 0, 0, 0};
    // At most 3 zeros are ever needed, the same count that parse_set skips.
    write_items(file, zeros, 1, padded(n * k / 2) - n * k / 2);
}

int glyph_data_write(const char* path, const GlyphSet sets[2])
{
    FILE* file = fopen(path, "wb");
    if (file == NULL)
        return -1;
    fwrite(MAGIC, 1, sizeof MAGIC, file);
    write_word(file, GLYPH_DATA_VERSION);
    write_word(file, GLYPH_FEATURE_VERSION);
    write_set(file, &sets[0]);
    write_set(file, &sets[1]);
    // The single writes go unchecked because the stream's error flag stays set once one fails. It
    // has to be read before fclose, which can itself fail while flushing the last buffered bytes.
    bool failed = ferror(file) != 0;
    if (fclose(file) != 0 || failed)
        return -1;
    return 0;
}
