// makeglyphs: the reference data of the gaiji recognizer (glyph_data.h),
// made at build time from the references' fonts.
//
//   makeglyphs OUT REFS SOURCE...
//       draws every candidate (candidates.h) from each source (draw.h),
//       writes the drawn references to REFS (glyph_hex.h) and the data to
//       OUT: for each width the map of lda.h learnt from the references and
//       each character's point, the mean of its references' points
//   makeglyphs --draw SOURCE CHARSET OUT
//       draws the candidates from one font into OUT (glyph_hex.h), to
//       measure the recognizer on fonts that are not references
//
// Characters that every source drawing both draws dot for dot alike are
// one shape (glyph.h); the preferred one of them comes first.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "candidates.h"
#include "draw.h"
#include "glyph/glyph_data.h"
#include "glyph/glyph_features.h"
#include "glyph_hex.h"
#include "lda.h"

// What each set is made with. The sure distances and margins were
// measured on bitmap and outline fonts that are not references (glyphbench
// on fonts drawn by --draw; docs/recognizer.md): at these a sure
// full-width guess was wrong about once in a hundred glyphs of 16-dot
// fonts. Half-width glyphs are told apart by a few dots, and the strict
// margin keeps their sure guesses to the clear cases.
struct SetPlan {
    int width;
    int dimensions;
    int coarse_bytes;
    int variants;  // perturbed copies of each reference in the spread
    float sure_distance;
    float sure_margin;
};

static const SetPlan PLANS[2] = {
    {16, 192, 12, 1, 350.0f, 60.0f},
    {8, 96, 12, 4, 200.0f, 100.0f},
};

// The score at the sure distance: 60 of 100.
static const double SCORE_AT_SURE = 0.6;

// Samples of the spread within characters, and characters of the spread
// between them, at most: every so many characters give theirs, enough to
// know Sw and Sb (a few dozen samples per feature).
static const long WITHIN_SAMPLES = 40000;
static const long BETWEEN_CHARACTERS = 16000;

struct Reference {
    DrawnGlyph glyph;
    int source;
};

struct Character {
    uint32_t code_point;
    long long preference;
    bool same_shape;  // as the character before it
    std::vector<int> references;  // indexes into the references of the set
};

static int thread_count()
{
    unsigned count = std::thread::hardware_concurrency();
    return count == 0 ? 1 : (int)std::min(count, 8u);
}

// Runs job(thread, first, last) over [0, n) split between threads
// threads.
template <typename Job>
static void run_split(int threads, int n, const Job& job)
{
    std::vector<std::thread> running;
    for (int t = 0; t < threads; t++)
        running.emplace_back([&job, t, threads, n]() { job(t, n * t / threads, n * (t + 1) / threads); });
    for (std::thread& thread : running)
        thread.join();
}

// Union-find over character indexes.
static int find_root(std::vector<int>* parent, int i)
{
    while ((*parent)[i] != i)
        i = (*parent)[i] = (*parent)[(*parent)[i]];
    return i;
}

static bool same_rows(const DrawnGlyph& a, const DrawnGlyph& b)
{
    return memcmp(a.rows, b.rows, sizeof a.rows) == 0;
}

// The characters of one set from its references, in the order of the
// file: one shape after another (by the code point of its first), each
// shape's characters by preference.
static std::vector<Character> order_characters(const std::vector<Reference>& references,
                                               const std::map<uint32_t, Candidate>& candidates,
                                               int sources)
{
    std::map<uint32_t, int> index_of;
    std::vector<Character> characters;
    for (size_t r = 0; r < references.size(); r++) {
        uint32_t point = references[r].glyph.code_point;
        auto found = index_of.find(point);
        if (found == index_of.end()) {
            found = index_of.emplace(point, (int)characters.size()).first;
            characters.push_back({point, candidate_preference(candidates.at(point)), false, {}});
        }
        characters[found->second].references.push_back((int)r);
    }
    // Pairs drawn alike by some source, kept when every source that draws
    // both draws them alike.
    std::vector<int> parent(characters.size());
    for (size_t c = 0; c < characters.size(); c++)
        parent[c] = (int)c;
    for (int source = 0; source < sources; source++) {
        std::map<std::vector<uint16_t>, std::vector<int>> drawn;
        for (size_t c = 0; c < characters.size(); c++)
            for (int r : characters[c].references)
                if (references[r].source == source)
                    drawn[std::vector<uint16_t>(references[r].glyph.rows, references[r].glyph.rows + 16)]
                        .push_back((int)c);
        for (const auto& entry : drawn)
            for (size_t i = 1; i < entry.second.size(); i++) {
                int a = entry.second[0], b = entry.second[i];
                bool alike = true;
                for (int ra : characters[a].references)
                    for (int rb : characters[b].references)
                        if (references[ra].source == references[rb].source &&
                            !same_rows(references[ra].glyph, references[rb].glyph))
                            alike = false;
                if (alike)
                    parent[find_root(&parent, a)] = find_root(&parent, b);
            }
    }
    std::map<int, std::vector<int>> shapes;
    for (size_t c = 0; c < characters.size(); c++)
        shapes[find_root(&parent, (int)c)].push_back((int)c);
    std::vector<std::vector<int>> ordered;
    for (auto& entry : shapes) {
        std::vector<int>& members = entry.second;
        std::sort(members.begin(), members.end(), [&characters](int a, int b) {
            return characters[a].preference < characters[b].preference;
        });
        ordered.push_back(members);
    }
    std::sort(ordered.begin(), ordered.end(), [&characters](const std::vector<int>& a, const std::vector<int>& b) {
        return characters[a[0]].code_point < characters[b[0]].code_point;
    });
    std::vector<Character> out;
    for (const std::vector<int>& members : ordered)
        for (size_t i = 0; i < members.size(); i++) {
            out.push_back(characters[members[i]]);
            out.back().same_shape = i > 0;
        }
    return out;
}

// A perturbed copy of a reference: moved by a dot or two, or its strokes
// thickened, as gaiji of other fonts differ from the references.
static DrawnGlyph perturbed(const DrawnGlyph& glyph, unsigned kind)
{
    DrawnGlyph out = glyph;
    uint16_t mask = glyph.width == 16 ? 0xFFFF : 0xFF00;
    for (int y = 0; y < 16; y++) {
        uint16_t row = glyph.rows[y];
        switch (kind % 8) {
        case 0: row = (uint16_t)(row >> 1); break;
        case 1: row = (uint16_t)(row << 1); break;
        case 2: row = y > 0 ? glyph.rows[y - 1] : 0; break;
        case 3: row = y < 15 ? glyph.rows[y + 1] : 0; break;
        case 4: row = y > 1 ? glyph.rows[y - 2] : 0; break;
        case 5: row = y < 14 ? glyph.rows[y + 2] : 0; break;
        case 6: row = (uint16_t)(row | row >> 1); break;
        default: row = (uint16_t)(row | (y > 0 ? glyph.rows[y - 1] : 0)); break;
        }
        out.rows[y] = (uint16_t)(row & mask);
    }
    return out;
}

// The features of one character's references, then of variants perturbed
// copies of each.
static void character_features(GlyphFeatureWork* work, const Character& character,
                               const std::vector<Reference>& references, int width, int variants,
                               unsigned seed, std::vector<float>* out)
{
    int d = glyph_feature_count(width);
    out->clear();
    unsigned random = seed * 2654435761u + 1;
    for (int v = 0; v <= variants; v++)
        for (int r : character.references) {
            DrawnGlyph glyph = references[r].glyph;
            if (v > 0) {
                random = random * 1103515245u + 12345u;
                glyph = perturbed(glyph, random >> 16);
            }
            out->resize(out->size() + d);
            glyph_features(work, glyph.rows, width, out->data() + out->size() - d);
        }
}

struct MadeSet {
    GlyphSet set;
    std::vector<float> projection, offset, step;
    std::vector<uint32_t> code_points;
    std::vector<uint8_t> coarse, fine;
};

// Four-bit codes of the points: each dimension's codes cover three
// spreads of the points on either side of their mean.
static void quantise(const std::vector<float>& points, int n, int k, MadeSet* made)
{
    made->offset.assign((size_t)k, 0.0f);
    made->step.assign((size_t)k, 0.0f);
    for (int i = 0; i < k; i++) {
        double sum = 0, squares = 0;
        for (int c = 0; c < n; c++) {
            double v = points[(size_t)c * k + i];
            sum += v;
            squares += v * v;
        }
        double mean = sum / n, spread = sqrt(std::max(squares / n - mean * mean, 1e-12));
        made->offset[i] = (float)(mean - 3 * spread);
        made->step[i] = (float)(6 * spread / 15);
    }
    int j = made->set.coarse_bytes, rest = k / 2 - j;
    made->coarse.assign((size_t)n * j, 0);
    made->fine.assign((size_t)n * rest, 0);
    for (int c = 0; c < n; c++)
        for (int m = 0; m < k / 2; m++) {
            int codes[2];
            for (int h = 0; h < 2; h++) {
                int i = 2 * m + h;
                long code = lround((points[(size_t)c * k + i] - made->offset[i]) / made->step[i]);
                codes[h] = (int)std::max(0L, std::min(15L, code));
            }
            uint8_t byte = (uint8_t)(codes[0] | codes[1] << 4);
            if (m < j)
                made->coarse[(size_t)m * n + c] = byte;
            else
                made->fine[(size_t)c * rest + (m - j)] = byte;
        }
}

static int make_set(const SetPlan& plan, const std::vector<Reference>& all,
                    const std::map<uint32_t, Candidate>& candidates, int sources, MadeSet* made)
{
    std::vector<Reference> references;
    for (const Reference& reference : all)
        if (reference.glyph.width == plan.width)
            references.push_back(reference);
    std::vector<Character> characters = order_characters(references, candidates, sources);
    int n = (int)characters.size(), d = glyph_feature_count(plan.width), k = plan.dimensions;
    if (n == 0) {
        fprintf(stderr, "makeglyphs: no reference of width %d\n", plan.width);
        return -1;
    }
    // The spread, each thread over its share of the characters.
    int threads = thread_count();
    std::vector<Scatter> parts((size_t)threads);
    for (Scatter& part : parts)
        scatter_init(&part, d);
    long samples = (long)references.size() * (1 + plan.variants);
    int stride = (int)std::max(1L, (samples + WITHIN_SAMPLES - 1) / WITHIN_SAMPLES);
    int mean_stride = (int)std::max(1L, (n + BETWEEN_CHARACTERS - 1) / BETWEEN_CHARACTERS);
    run_split(threads, n, [&](int t, int first, int last) {
        GlyphFeatureWork* work = new GlyphFeatureWork;
        glyph_features_init(work);
        std::vector<float> features;
        for (int c = first; c < last; c++) {
            bool spread = c % stride == 0, mean = c % mean_stride == 0;
            if (!spread && !mean)
                continue;
            character_features(work, characters[c], references, plan.width,
                               spread ? plan.variants : 0, (unsigned)c, &features);
            scatter_add_character(&parts[t], features.data(), (int)(features.size() / d),
                                  (int)characters[c].references.size(), spread, mean);
        }
        delete work;
    });
    for (int t = 1; t < threads; t++)
        scatter_merge(&parts[0], parts[t]);
    if (scatter_projection(parts[0], k, &made->projection) != 0) {
        fprintf(stderr, "makeglyphs: the spread of the %d-dot references cannot be solved\n",
                plan.width);
        return -1;
    }
    parts.clear();
    // Each character's point: the mean of its references' points (the point
    // of their mean).
    std::vector<float> points((size_t)n * k, 0.0f);
    run_split(threads, n, [&](int, int first, int last) {
        GlyphFeatureWork* work = new GlyphFeatureWork;
        glyph_features_init(work);
        std::vector<float> features;
        std::vector<float> mean((size_t)d);
        for (int c = first; c < last; c++) {
            character_features(work, characters[c], references, plan.width, 0, 0, &features);
            int count = (int)(features.size() / d);
            std::fill(mean.begin(), mean.end(), 0.0f);
            for (int s = 0; s < count; s++)
                for (int f = 0; f < d; f++)
                    mean[f] += features[(size_t)s * d + f] / count;
            float* point = &points[(size_t)c * k];  // the map of the mean
            for (int f = 0; f < d; f++) {
                if (mean[f] == 0)
                    continue;
                const float* row = &made->projection[(size_t)f * k];
                for (int i = 0; i < k; i++)
                    point[i] += mean[f] * row[i];
            }
        }
        delete work;
    });
    GlyphSet& set = made->set;
    set.width = plan.width;
    set.features = d;
    set.dimensions = k;
    set.characters = n;
    set.coarse_bytes = plan.coarse_bytes;
    set.sure_distance = plan.sure_distance;
    set.sure_margin = plan.sure_margin;
    set.score_scale = (float)(plan.sure_distance / -log(SCORE_AT_SURE));
    quantise(points, n, k, made);
    for (const Character& character : characters)
        made->code_points.push_back(character.code_point | (character.same_shape ? (uint32_t)GLYPH_SAME_SHAPE : 0u));
    set.projection = made->projection.data();
    set.offset = made->offset.data();
    set.step = made->step.data();
    set.code_points = made->code_points.data();
    set.coarse = made->coarse.data();
    set.fine = made->fine.data();
    fprintf(stderr, "makeglyphs: %d-dot set: %d characters from %zu references\n", plan.width, n,
            references.size());
    return 0;
}

static int make_data(const char* out_path, const char* refs_path, int sources, char** sources_named)
{
    std::vector<Candidate> candidates;
    if (list_candidates(&candidates) != 0) {
        fprintf(stderr, "makeglyphs: the C library has no converter for EUC-JISX0213\n");
        return 1;
    }
    std::map<uint32_t, Candidate> by_point;
    std::vector<uint32_t> wanted;
    for (const Candidate& candidate : candidates) {
        by_point[candidate.code_point] = candidate;
        wanted.push_back(candidate.code_point);
    }
    FILE* refs = fopen(refs_path, "w");
    if (refs == NULL) {
        fprintf(stderr, "makeglyphs: cannot create %s\n", refs_path);
        return 1;
    }
    std::vector<Reference> references;
    for (int s = 0; s < sources; s++) {
        std::vector<DrawnGlyph> glyphs;
        if (draw_source(sources_named[s], CHARSET_UNICODE, wanted, &glyphs) != 0) {
            fclose(refs);
            return 1;
        }
        fprintf(refs, "# %s\n", sources_named[s]);
        for (const DrawnGlyph& glyph : glyphs) {
            references.push_back({glyph, s});
            write_glyph_hex(refs, glyph);
        }
    }
    if (fclose(refs) != 0) {
        fprintf(stderr, "makeglyphs: cannot write %s\n", refs_path);
        return 1;
    }
    MadeSet made[2];
    for (int p = 0; p < 2; p++)
        if (make_set(PLANS[p], references, by_point, sources, &made[p]) != 0)
            return 1;
    GlyphSet sets[2] = {made[0].set, made[1].set};
    if (glyph_data_write(out_path, sets) != 0) {
        fprintf(stderr, "makeglyphs: cannot write %s\n", out_path);
        return 1;
    }
    return 0;
}

static int draw_font_only(const char* source, const char* charset_name, const char* out_path)
{
    Charset charset;
    if (charset_of(charset_name, &charset) != 0) {
        fprintf(stderr, "makeglyphs: unknown charset %s\n", charset_name);
        return 2;
    }
    std::vector<Candidate> candidates;
    if (list_candidates(&candidates) != 0)
        return 1;
    std::vector<uint32_t> wanted;
    for (const Candidate& candidate : candidates)
        wanted.push_back(candidate.code_point);
    std::vector<DrawnGlyph> glyphs;
    if (draw_source(source, charset, wanted, &glyphs) != 0)
        return 1;
    FILE* out = fopen(out_path, "w");
    if (out == NULL)
        return 1;
    fprintf(out, "# %s\n", source);
    for (const DrawnGlyph& glyph : glyphs)
        write_glyph_hex(out, glyph);
    return fclose(out) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc == 5 && strcmp(argv[1], "--draw") == 0)
        return draw_font_only(argv[2], argv[3], argv[4]);
    if (argc >= 4 && argv[1][0] != '-')
        return make_data(argv[1], argv[2], argc - 3, argv + 3);
    fprintf(stderr, "usage: makeglyphs OUT REFS SOURCE...\n"
                    "       makeglyphs --draw SOURCE CHARSET OUT\n"
                    "A source is hex:PATH or font:PATH[:FACE]; a charset unicode, jisx0208,\n"
                    "jisx0213-1, jisx0213-2 or jisx0201.\n");
    return 2;
}
