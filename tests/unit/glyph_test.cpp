// The gaiji recognizer: the order, scores and sureness of a guess on a
// small data file whose distances the test sets, the data file's checks,
// and the build's reference data on glyphs of known characters (its
// references themselves, gaiji of the kinds books draw, and bitmaps that
// are no character).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "glyph/glyph.h"
#include "glyph/glyph_data.h"
#include "glyph/glyph_features.h"
#include "glyph_hex.h"
#include "unit/temp_dir.h"

namespace {

using test::TempDir;

// A data file whose map sends every bitmap to the origin, so that a
// character's distance is the square of its code points: with offset 0
// and step 1, the codes (a, b) of its one byte lie at a * a + b * b.
struct SmallSet {
    int width;
    std::vector<uint32_t> points;
    std::vector<uint8_t> codes;  // one byte each
    float sure_distance, sure_margin;
};

std::string write_small_data(const SmallSet& full, const SmallSet& half)
{
    static const float zeros[GLYPH_FEATURES_MAX * 2] = {0};
    static const float offsets[2] = {0, 0};
    static const float steps[2] = {1, 1};
    GlyphSet sets[2];
    const SmallSet* small[2] = {&full, &half};
    for (int s = 0; s < 2; s++) {
        GlyphSet& set = sets[s];
        set.width = small[s]->width;
        set.features = glyph_feature_count(set.width);
        set.dimensions = 2;
        set.characters = (int)small[s]->points.size();
        set.coarse_bytes = 1;
        set.sure_distance = small[s]->sure_distance;
        set.sure_margin = small[s]->sure_margin;
        set.score_scale = 10;
        set.projection = zeros;
        set.offset = offsets;
        set.step = steps;
        set.code_points = small[s]->points.data();
        set.coarse = small[s]->codes.data();
        set.fine = NULL;
    }
    EXPECT_EQ(glyph_data_write("small.dat", sets), 0);
    return "small.dat";
}

uint8_t code(int low, int high)
{
    return (uint8_t)(low | high << 4);
}

const uint16_t SOME_BITMAP[GLYPH_ROWS] = {0, 0, 0x0FF0, 0x0810, 0x0810, 0x0FF0};

struct Recognizer {
    GlyphRefs* refs = NULL;
    GlyphWork* work = NULL;
    std::string error;

    explicit Recognizer(const std::string& path)
    {
        char text[256] = "";
        refs = glyph_refs_open(path.c_str(), text, sizeof text);
        error = text;
        if (refs != NULL)
            work = glyph_work_new(refs);
    }
    ~Recognizer()
    {
        glyph_work_free(work);
        glyph_refs_close(refs);
    }
    GlyphGuess guess(const uint16_t* rows, int width)
    {
        GlyphGuess result;
        glyph_recognize(work, rows, width, &result);
        return result;
    }
};

TEST(GlyphGuess, NearestFirstWithTheCharactersOfOneShapeTogether)
{
    TempDir dir;
    // 'A' and Greek Alpha are one shape (Alpha nearer), then 'B' and 'C'.
    SmallSet full = {16, {0x41, 0x391 | GLYPH_SAME_SHAPE, 0x42, 0x43},
                     {code(3, 0), code(2, 0), code(4, 0), code(5, 5)}, 10, 10};
    SmallSet half = {8, {0x61, 0x62}, {code(1, 0), code(9, 0)}, 10, 10};
    Recognizer recognizer(write_small_data(full, half));
    ASSERT_NE(recognizer.refs, nullptr) << recognizer.error;
    EXPECT_EQ(glyph_refs_characters(recognizer.refs, 16), 4);
    EXPECT_EQ(glyph_refs_characters(recognizer.refs, 8), 2);

    GlyphGuess guess = recognizer.guess(SOME_BITMAP, 16);
    ASSERT_EQ(guess.count, 4);
    const uint32_t order[] = {0x41, 0x391, 0x42, 0x43};
    const int distances[] = {9, 4, 16, 50};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(guess.candidates[i].code_point, order[i]) << i;
        EXPECT_EQ(guess.candidates[i].score, (int)lround(100 * exp(-distances[i] / 10.0))) << i;
    }
    // Nearest at 4, the nearest other shape at 16: a margin of 12.
    EXPECT_TRUE(guess.sure);

    guess = recognizer.guess(SOME_BITMAP, 8);
    ASSERT_EQ(guess.count, 2);
    EXPECT_EQ(guess.candidates[0].code_point, 0x61u);
    EXPECT_TRUE(guess.sure);  // 1, then 81
}

TEST(GlyphGuess, SureOnlyWithinTheDistanceAndTheMargin)
{
    struct Case {
        const char* what;
        float sure_distance, sure_margin;
        bool sure;
    } cases[] = {
        {"close and clear", 10, 10, true},
        {"too far", 3, 10, false},
        {"another shape too near", 10, 13, false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SmallSet full = {16, {0x41, 0x391 | GLYPH_SAME_SHAPE, 0x42},
                         {code(3, 0), code(2, 0), code(4, 0)}, c.sure_distance, c.sure_margin};
        SmallSet half = {8, {0x61}, {code(1, 0)}, 10, 10};
        Recognizer recognizer(write_small_data(full, half));
        ASSERT_NE(recognizer.refs, nullptr) << recognizer.error;
        EXPECT_EQ(recognizer.guess(SOME_BITMAP, 16).sure, c.sure) << c.what;
    }
}

TEST(GlyphGuess, NoCandidatesForABlankBitmapOrAnotherWidth)
{
    TempDir dir;
    SmallSet full = {16, {0x41}, {code(1, 0)}, 10, 10};
    SmallSet half = {8, {0x61}, {code(1, 0)}, 10, 10};
    Recognizer recognizer(write_small_data(full, half));
    ASSERT_NE(recognizer.refs, nullptr) << recognizer.error;
    const uint16_t blank[GLYPH_ROWS] = {0};
    for (int width : {16, 8}) {
        GlyphGuess guess = recognizer.guess(blank, width);
        EXPECT_EQ(guess.count, 0) << width;
        EXPECT_FALSE(guess.sure) << width;
    }
    EXPECT_EQ(recognizer.guess(SOME_BITMAP, 12).count, 0);
}

TEST(GlyphData, RefusedWithTheReason)
{
    TempDir dir;
    SmallSet full = {16, {0x41, 0x42}, {code(1, 0), code(2, 0)}, 10, 10};
    SmallSet half = {8, {0x61}, {code(1, 0)}, 10, 10};
    std::string good;
    {
        write_small_data(full, half);
        FILE* file = fopen("small.dat", "rb");
        ASSERT_NE(file, nullptr);
        char buffer[1 << 16];
        size_t length = fread(buffer, 1, sizeof buffer, file);
        fclose(file);
        good.assign(buffer, length);
    }
    std::string bad_version = good, same_shape_first = good, wrong_dimensions = good;
    bad_version[8] = 9;
    wrong_dimensions[16 + 8] = 3;  // the full-width set's dimensions: odd
    // The full-width set's first code point, after its header, map and codes.
    size_t first_point = 16 + 32 + 4 * (GLYPH_FEATURES_MAX * 2 + 4);
    same_shape_first[first_point + 3] |= 0x80;
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"another file", "not the data at all", "not reference data"},
        {"another version", bad_version, "another version"},
        {"cut in a header", good.substr(0, 30), "cut short in the header of the 16-dot set"},
        {"cut in a set", good.substr(0, good.size() - 8), "cut short in the 8-dot set"},
        {"bytes after it", good + "more", "4 bytes after"},
        {"odd dimensions", wrong_dimensions, "does not fit"},
        {"a second character first", same_shape_first, "begins with a second character"},
    };
    for (const Case& c : cases) {
        test::write_file("bad.dat", c.bytes);
        Recognizer recognizer("bad.dat");
        EXPECT_EQ(recognizer.refs, nullptr) << c.what;
        EXPECT_NE(recognizer.error.find(c.reason), std::string::npos) << c.what << ": " << recognizer.error;
    }
    Recognizer missing("no-such.dat");
    EXPECT_EQ(missing.refs, nullptr);
    EXPECT_EQ(missing.error, "cannot read no-such.dat");
}

// The build's reference data and the references it was made from.
struct Built {
    Recognizer recognizer{DICTBAKE_GLYPH_DATA};
    std::vector<DrawnGlyph> references;
    std::map<uint32_t, uint32_t> first_of_shape[2];  // by width 16, 8

    Built()
    {
        if (recognizer.refs == NULL)
            return;
        read_glyph_hex(DICTBAKE_GLYPH_REFS, &references);
        FILE* file = fopen(DICTBAKE_GLYPH_DATA, "rb");
        std::vector<uint8_t> bytes;
        int c;
        while (file != NULL && (c = fgetc(file)) != EOF)
            bytes.push_back((uint8_t)c);
        if (file != NULL)
            fclose(file);
        GlyphSet sets[2];
        char error[160];
        if (glyph_data_parse(bytes.data(), bytes.size(), sets, error, sizeof error) != 0)
            return;
        for (int s = 0; s < 2; s++) {
            uint32_t first = 0;
            for (int i = 0; i < sets[s].characters; i++) {
                uint32_t point = sets[s].code_points[i] & GLYPH_POINT_MASK;
                if ((sets[s].code_points[i] & GLYPH_SAME_SHAPE) == 0)
                    first = point;
                first_of_shape[s][point] = first;
            }
        }
    }
    bool right(const DrawnGlyph& glyph, const GlyphGuess& guess) const
    {
        const auto& shapes = first_of_shape[glyph.width == 16 ? 0 : 1];
        return guess.count > 0 && shapes.at(guess.candidates[0].code_point) == shapes.at(glyph.code_point);
    }
};

#define NEED_BUILT_DATA(built)                                                               \
    if (std::string(DICTBAKE_GLYPH_DATA).empty())                                            \
        GTEST_SKIP() << "no reference data: the build lacks FreeType or the fonts "          \
                        "(tools/install-deps glyphs)";                                       \
    ASSERT_NE((built).recognizer.refs, nullptr) << (built).recognizer.error;                 \
    ASSERT_FALSE((built).references.empty())

// Every so many references of each width, recognized as they were drawn:
// nearly all come back first, most of them sure, and a sure guess is
// right. (The data holds one point per character, the mean of its
// references, so a face unlike the others can lose a character to a
// neighbour; the bench measures the whole.)
TEST(GlyphReferences, ComeBackFirstAndSure)
{
    Built built;
    NEED_BUILT_DATA(built);
    struct Share {
        int glyphs = 0, right = 0, sure = 0, sure_wrong = 0;
    } shares[2];
    for (size_t i = 0; i < built.references.size(); i++) {
        const DrawnGlyph& glyph = built.references[i];
        int s = glyph.width == 16 ? 0 : 1;
        if (i % (s == 0 ? 401 : 29) != 0)
            continue;
        GlyphGuess guess = built.recognizer.guess(glyph.rows, glyph.width);
        bool right = built.right(glyph, guess);
        shares[s].glyphs++;
        shares[s].right += right;
        shares[s].sure += guess.sure;
        shares[s].sure_wrong += guess.sure && !right;
    }
    for (int s = 0; s < 2; s++) {
        SCOPED_TRACE(s == 0 ? "full-width" : "half-width");
        ASSERT_GT(shares[s].glyphs, 200);
        EXPECT_GE(shares[s].right, shares[s].glyphs * (s == 0 ? 95 : 88) / 100);
        EXPECT_GE(shares[s].sure, shares[s].glyphs * (s == 0 ? 75 : 35) / 100);
        EXPECT_LE(shares[s].sure_wrong, shares[s].sure / 100);
    }
}

// Characters books draw as gaiji, in GNU Unifont's 16-dot and 8-dot
// drawings, come back first.
TEST(GlyphReferences, GaijiOfTheUsualKinds)
{
    Built built;
    NEED_BUILT_DATA(built);
    const struct {
        uint32_t point;
        int width;
    } wanted[] = {
        {0x525D, 16},  // a kanji outside JIS X 0208
        {0x9DD7, 16},  // another
        {0x3402, 16},  // a kanji of Extension A
        {0x2460, 16},  // a circled digit
        {0x01CE, 8},   // Latin a with caron
        {0x0259, 8},   // IPA schwa
        {0x00E9, 8},   // Latin e with acute
    };
    int found = 0;
    for (const DrawnGlyph& glyph : built.references) {
        for (const auto& w : wanted) {
            if (glyph.code_point != w.point || glyph.width != w.width || found >= 7)
                continue;
            GlyphGuess guess = built.recognizer.guess(glyph.rows, glyph.width);
            EXPECT_TRUE(built.right(glyph, guess)) << std::hex << w.point;
            found++;
        }
        if (found == 7)  // the first source, GNU Unifont
            break;
    }
    EXPECT_EQ(found, 7);
}

// A blank and a random bitmap are no character. (A black cell is one: a
// black square, or the full block at half width.)
TEST(GlyphReferences, NoCharacterIsUnsure)
{
    Built built;
    NEED_BUILT_DATA(built);
    uint16_t noise[GLYPH_ROWS];
    unsigned random = 12345;
    for (int y = 0; y < GLYPH_ROWS; y++) {
        random = random * 1103515245u + 12345u;
        noise[y] = (uint16_t)(random >> 8);
    }
    const uint16_t blank[GLYPH_ROWS] = {0};
    const struct {
        const char* what;
        const uint16_t* rows;
        int width;
    } cases[] = {
        {"blank", blank, 16}, {"random", noise, 16}, {"blank", blank, 8}, {"random", noise, 8},
    };
    for (const auto& c : cases) {
        GlyphGuess guess = built.recognizer.guess(c.rows, c.width);
        EXPECT_FALSE(guess.sure) << c.what << " " << c.width << ": U+" << std::hex
                                 << guess.candidates[0].code_point;
    }
    EXPECT_EQ(built.recognizer.guess(blank, 16).count, 0);
    EXPECT_EQ(built.recognizer.guess(blank, 8).count, 0);
}

}  // namespace
