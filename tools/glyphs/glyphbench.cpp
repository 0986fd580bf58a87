// glyphbench: how well the recognizer names glyphs whose characters are
// known, and how fast.
//
//   glyphbench [--perturb] [--count N] [--seed S] [--misses] DATA GLYPHS
//
// GLYPHS is a file of glyphs (glyph_hex.h): the references the build drew
// (make bench uses them perturbed) or another font drawn by makeglyphs
// --draw. --perturb moves each glyph by one dot (up, down, left or right)
// and thickens its strokes by one dot (rightwards or downwards); --count
// takes N glyphs at random (seed S) in place of all. A guess is right when
// its first candidate is the character or one of the same shape. It
// prints, for each width and for all:
//
//   full-width  4000 glyphs  top 1 97.1 %  top 5 99.6 %  sure 88.0 %, of them right 99.7 %
//
// then the time per glyph (one thread), and with --misses every glyph
// whose first candidate is wrong.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "glyph/glyph.h"
#include "glyph/glyph_data.h"
#include "glyph_hex.h"

struct Tally {
    long glyphs, first, five, sure, sure_right;
};

// Per width, the first character of each code point's shape.
struct Shapes {
    std::map<uint32_t, uint32_t> first[2];
};

static int read_shapes(const char* path, Shapes* shapes)
{
    FILE* file = fopen(path, "rb");
    if (file == NULL)
        return -1;
    std::vector<uint8_t> bytes;
    uint8_t buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(file);
    GlyphSet sets[2];
    char error[160];
    if (glyph_data_parse(bytes.data(), bytes.size(), sets, error, sizeof error) != 0) {
        fprintf(stderr, "glyphbench: %s\n", error);
        return -1;
    }
    for (int s = 0; s < 2; s++) {
        uint32_t first = 0;
        for (int c = 0; c < sets[s].characters; c++) {
            uint32_t word = sets[s].code_points[c];
            uint32_t point = word & GLYPH_POINT_MASK;
            if ((word & GLYPH_SAME_SHAPE) == 0)
                first = point;
            shapes->first[s][point] = first;
        }
    }
    return 0;
}

static unsigned next_random(unsigned* state)
{
    *state = *state * 1103515245u + 12345u;
    return *state >> 16;
}

// One dot's move and one dot's thickening.
static DrawnGlyph perturbed(const DrawnGlyph& glyph, unsigned* random)
{
    DrawnGlyph out = glyph;
    uint16_t mask = glyph.width == 16 ? 0xFFFF : 0xFF00;
    unsigned move = next_random(random) % 4, thicken = next_random(random) % 2;
    for (int y = 0; y < 16; y++) {
        uint16_t row = glyph.rows[y];
        if (move == 0) row = (uint16_t)(row >> 1);
        else if (move == 1) row = (uint16_t)(row << 1);
        else if (move == 2) row = y > 0 ? glyph.rows[y - 1] : 0;
        else row = y < 15 ? glyph.rows[y + 1] : 0;
        out.rows[y] = (uint16_t)(row & mask);
    }
    DrawnGlyph moved = out;
    for (int y = 0; y < 16; y++) {
        uint16_t row = moved.rows[y];
        row = thicken == 0 ? (uint16_t)(row | row >> 1) : (uint16_t)(row | (y > 0 ? moved.rows[y - 1] : 0));
        out.rows[y] = (uint16_t)(row & mask);
    }
    return out;
}

static void print_tally(const char* name, const Tally& tally)
{
    if (tally.glyphs == 0)
        return;
    double n = (double)tally.glyphs;
    printf("%-11s %6ld glyphs  top 1 %5.1f %%  top 5 %5.1f %%  sure %5.1f %%, of them right %5.1f %%\n",
           name, tally.glyphs, 100 * tally.first / n, 100 * tally.five / n, 100 * tally.sure / n,
           tally.sure > 0 ? 100.0 * tally.sure_right / tally.sure : 0.0);
}

int main(int argc, char** argv)
{
    bool perturb = false, misses = false;
    long count = 0;
    unsigned seed = 1;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        if (strcmp(argv[arg], "--perturb") == 0)
            perturb = true;
        else if (strcmp(argv[arg], "--misses") == 0)
            misses = true;
        else if (strcmp(argv[arg], "--count") == 0 && arg + 1 < argc)
            count = atol(argv[++arg]);
        else if (strcmp(argv[arg], "--seed") == 0 && arg + 1 < argc)
            seed = (unsigned)atol(argv[++arg]);
        else
            break;
    }
    if (argc - arg != 2) {
        fprintf(stderr, "usage: glyphbench [--perturb] [--count N] [--seed S] [--misses] DATA GLYPHS\n");
        return 2;
    }
    const char* data_path = argv[arg];
    const char* glyphs_path = argv[arg + 1];
    auto loading = std::chrono::steady_clock::now();
    char error[256];
    GlyphRefs* refs = glyph_refs_open(data_path, error, sizeof error);
    if (refs == NULL) {
        fprintf(stderr, "glyphbench: %s\n", error);
        return 1;
    }
    GlyphWork* work = glyph_work_new(refs);
    double load_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loading).count();
    Shapes shapes;
    std::vector<DrawnGlyph> all, glyphs;
    if (work == NULL || read_shapes(data_path, &shapes) != 0 || read_glyph_hex(glyphs_path, &all) != 0) {
        fprintf(stderr, "glyphbench: cannot read %s or %s\n", data_path, glyphs_path);
        return 1;
    }
    long unknown = 0;
    for (const DrawnGlyph& glyph : all) {
        if (shapes.first[glyph.width == 16 ? 0 : 1].count(glyph.code_point) == 0)
            unknown++;
        else
            glyphs.push_back(glyph);
    }
    unsigned random = seed;
    if (count > 0 && count < (long)glyphs.size()) {
        for (long i = 0; i < count; i++) {  // a partial shuffle
            long j = i + (long)((((unsigned long)next_random(&random) << 15) ^ next_random(&random)) %
                                (glyphs.size() - i));
            std::swap(glyphs[i], glyphs[j]);
        }
        glyphs.resize((size_t)count);
    }
    Tally tallies[2] = {};
    double seconds = 0;
    for (const DrawnGlyph& source : glyphs) {
        DrawnGlyph glyph = perturb ? perturbed(source, &random) : source;
        int s = glyph.width == 16 ? 0 : 1;
        GlyphGuess guess;
        auto start = std::chrono::steady_clock::now();
        glyph_recognize(work, glyph.rows, glyph.width, &guess);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        uint32_t truth = shapes.first[s][glyph.code_point];
        Tally& tally = tallies[s];
        tally.glyphs++;
        bool right = false;
        for (int i = 0; i < guess.count; i++) {
            bool same = shapes.first[s][guess.candidates[i].code_point] == truth;
            if (same && i == 0)
                right = true;
            if (same) {
                tally.five++;
                break;
            }
        }
        tally.first += right;
        tally.sure += guess.sure;
        tally.sure_right += guess.sure && right;
        if (misses && !right)
            printf("miss U+%04X as U+%04X (%d)%s\n", glyph.code_point,
                   guess.count > 0 ? guess.candidates[0].code_point : 0,
                   guess.count > 0 ? guess.candidates[0].score : 0, guess.sure ? " sure" : "");
    }
    Tally total = {};
    for (const Tally& tally : tallies) {
        total.glyphs += tally.glyphs;
        total.first += tally.first;
        total.five += tally.five;
        total.sure += tally.sure;
        total.sure_right += tally.sure_right;
    }
    print_tally("full-width", tallies[0]);
    print_tally("half-width", tallies[1]);
    print_tally("all", total);
    if (unknown > 0)
        printf("(%ld glyphs of characters the data does not know left out)\n", unknown);
    if (total.glyphs > 0)
        printf("time per glyph %.3f ms on one thread (%ld glyphs in %.2f s; data loaded in %.0f ms)\n",
               1000 * seconds / total.glyphs, total.glyphs, seconds, load_ms);
    glyph_work_free(work);
    glyph_refs_close(refs);
    return 0;
}
