// Glyph bitmaps drawn from fonts; see draw.h.
#include "draw.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "candidates.h"
#include "glyph_hex.h"

// Each dot gathers SUPERSAMPLE x SUPERSAMPLE = 16 rendered pixels. CELL_ROWS has to stay equal to
// the 16 entries of DrawnGlyph::rows, which the loops below fill.
enum { SUPERSAMPLE = 4, CELL_ROWS = 16 };

// The em comes to 16 * 4 * 1.07, rounded to 68 pixels, in a cell 64 pixels high, so about half a
// dot on each side of the em box falls outside and is clipped.
static const double FULL_EM_SCALE = 1.07;  // the em box of a full-width cell, in cells
static const double EM_ASCENT = 0.88;      // the ideographic em box above the baseline
static const double NARROW_ADVANCE = 0.6;  // widest glyph drawn half-width, in ems
// In whole inked pixels of the 16: 8 (0.5) set a dot outright, 4 to 7 (0.25 to 0.4375) leave it to
// the ridge test, and 3 (0.1875) never set it.
static const double SET_SHARE = 0.45;
static const double RIDGE_SHARE = 0.2;

static bool wanted_point(const std::vector<uint32_t>& wanted, uint32_t point)
{
    // The search relies on wanted being in ascending order; in an unsorted list points would be
    // missed without any error.
    return std::binary_search(wanted.begin(), wanted.end(), point);
}

// A half-width glyph centred in a full-width cell.
static DrawnGlyph widened(const DrawnGlyph& narrow)
{
    DrawnGlyph wide = narrow;
    wide.width = 16;
    // The eight dots move from bits 15..8 to bits 11..4, which leaves four blank columns on either
    // side.
    for (uint16_t& row : wide.rows)
        row = (uint16_t)(row >> 4);
    return wide;
}

// Both font paths and the hex path drop blank glyphs through this test, so none reaches the output
// list.
static bool has_ink(const DrawnGlyph& glyph)
{
    for (uint16_t row : glyph.rows)
        if (row != 0)
            return true;
    return false;
}

static int draw_hex(const std::string& path, const std::vector<uint32_t>& wanted,
                    std::vector<DrawnGlyph>* out)
{
    // Glyphs are read into a list of their own, so a file that fails halfway adds nothing to out.
    std::vector<DrawnGlyph> glyphs;
    if (read_glyph_hex(path.c_str(), &glyphs) != 0) {
        fprintf(stderr, "makeglyphs: cannot read %s\n", path.c_str());
        return -1;
    }
    for (const DrawnGlyph& glyph : glyphs) {
        if (!wanted_point(wanted, glyph.code_point) || !has_ink(glyph))
            continue;
        out->push_back(glyph);
        if (glyph.width == 8)
            out->push_back(widened(glyph));
    }
    return 0;
}

// Dot (x, y) of a cell drawn from the shares of ink in share (width x 16).
static bool share_sets_dot(const double* share, int width, int x, int y)
{
    double value = share[y * width + x];
    if (value >= SET_SHARE)
        return true;
    if (value < RIDGE_SHARE)
        return false;
    // Neighbours beyond the edge of the cell count as blank, so a thin stroke along the border can
    // still be a ridge.
    double up = y > 0 ? share[(y - 1) * width + x] : 0;
    double down = y < CELL_ROWS - 1 ? share[(y + 1) * width + x] : 0;
    double left = x > 0 ? share[y * width + x - 1] : 0;
    double right = x < width - 1 ? share[y * width + x + 1] : 0;
    // One comparison of each pair is strict so that a tie sets one dot, not two or none. Along a
    // horizontal stroke with share 0.4 in two adjacent rows, the upper row fails value > down and
    // only the lower is set; between two equal columns it is the right one.
    return (value >= up && value > down) || (value >= left && value > right);
}

// Draws outline glyph index into a cell width dots wide. False when it
// leaves the cell blank.
static bool draw_outline(FT_Face face, FT_UInt index, int width, DrawnGlyph* glyph, double* advance)
{
    int em = (int)lround(CELL_ROWS * SUPERSAMPLE * FULL_EM_SCALE);
    FT_Set_Pixel_Sizes(face, 0, (FT_UInt)em);
    // Hinting would bend the outline to the 68-pixel grid, which is not the grid of the cell, and
    // an embedded bitmap would take the place of the outline.
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    *advance = slot->advance.x / 64.0 / em;
    int big_width = width * SUPERSAMPLE, big_height = CELL_ROWS * SUPERSAMPLE;
    // The advance is centred, not the ink, so the side bearings of the font are kept. A full-width
    // advance of 68 pixels starts at (64 - 68) / 2 = -2.
    double left = (big_width - slot->advance.x / 64.0) / 2;
    // The middle of the em box is put on the middle of the cell: 32 + 0.38 * 68 = 57.84, so the
    // baseline rounds to pixel row 58 of 64.
    double baseline = big_height / 2.0 + (EM_ASCENT - 0.5) * em;
    // bitmap_top counts upwards from the baseline to the top row while y runs downwards, hence the
    // subtraction.
    int x0 = (int)lround(left) + slot->bitmap_left, y0 = (int)lround(baseline) - slot->bitmap_top;
    std::vector<double> share((size_t)width * CELL_ROWS, 0.0);
    for (unsigned y = 0; y < bitmap.rows; y++)
        for (unsigned x = 0; x < bitmap.width; x++) {
            int big_x = x0 + (int)x, big_y = y0 + (int)y;
            if (big_x < 0 || big_y < 0 || big_x >= big_width || big_y >= big_height)
                continue;
            // A fully inked pixel adds 1/16, so a dot whose 16 pixels are all black reaches a
            // share of 1.
            share[(size_t)(big_y / SUPERSAMPLE) * width + big_x / SUPERSAMPLE] +=
                bitmap.buffer[y * bitmap.pitch + x] / 255.0 / (SUPERSAMPLE * SUPERSAMPLE);
        }
    glyph->width = width;
    for (int y = 0; y < CELL_ROWS; y++) {
        glyph->rows[y] = 0;
        for (int x = 0; x < width; x++)
            if (share_sets_dot(share.data(), width, x, y))
                glyph->rows[y] |= (uint16_t)(0x8000u >> x);
    }
    return has_ink(*glyph);
}

// Draws bitmap-font glyph index into its cell: 16 dots wide when its
// advance is over 12, else 8; the font's baseline where its ascent puts it.
static bool draw_bitmap(FT_Face face, FT_UInt index, DrawnGlyph* glyph)
{
    // The first strike of the font is the one used, at its own size, so its dots are not rescaled.
    FT_Set_Pixel_Sizes(face, (FT_UInt)face->available_sizes[0].width,
                       (FT_UInt)face->available_sizes[0].height);
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // Advances are in 1/64 pixel. An advance of 12 pixels still gives a cell of 8 dots, 13 gives
    // one of 16.
    int width = (slot->advance.x >> 6) > 12 ? 16 : 8;
    int top = (int)(face->size->metrics.ascender >> 6);
    glyph->width = width;
    memset(glyph->rows, 0, sizeof glyph->rows);
    for (unsigned y = 0; y < bitmap.rows; y++)
        for (unsigned x = 0; x < bitmap.width; x++) {
            int cell_x = slot->bitmap_left + (int)x, cell_y = top - slot->bitmap_top + (int)y;
            if (cell_x < 0 || cell_y < 0 || cell_x >= width || cell_y >= CELL_ROWS)
                continue;
            // Monochrome bitmaps pack eight pixels to a byte, leftmost in the high bit: pixel x =
            // 10 is byte 1 of its row, mask 0x20.
            if (bitmap.buffer[y * bitmap.pitch + x / 8] & (0x80 >> (x % 8)))
                glyph->rows[cell_y] |= (uint16_t)(0x8000u >> cell_x);
        }
    return has_ink(*glyph);
}

// The code point of a two-byte JIS code of that charset, or 0.
static uint32_t jis_point(iconv_t converter, Charset charset, unsigned code)
{
    unsigned char bytes[3];
    size_t length = 0;
    if (charset == CHARSET_JISX0213_2)
        bytes[length++] = 0x8F;
    // EUC is the JIS code with the high bit of both bytes set: 0x3021 becomes B0 A1.
    bytes[length++] = (unsigned char)((code >> 8) | 0x80);
    bytes[length++] = (unsigned char)((code & 0xFF) | 0x80);
    return euc_code_point(converter, bytes, length);
}

// JIS X 0201: ASCII but yen and overline, and the half-width katakana.
static uint32_t jisx0201_point(unsigned code)
{
    // This code and 0x7E lie inside the ASCII range tested below, so they have to be picked out
    // first.
    if (code == 0x5C)
        return 0xA5;
    if (code == 0x7E)
        return 0x203E;
    if (code >= 0x21 && code < 0x7F)
        return code;
    // The katakana keep their order in Unicode: 0xB1 gives 0xFF61 + 0x10 = 0xFF71.
    if (code >= 0xA1 && code <= 0xDF)
        return 0xFF61 + (code - 0xA1);
    return 0;
}

// Once a glyph is paired with its Unicode code point, the drawing code no longer needs to know the
// charset of the font.
struct FontGlyph {
    uint32_t code_point;
    FT_UInt index;
};

static void list_font_glyphs(FT_Face face, Charset charset, const std::vector<uint32_t>& wanted,
                             std::vector<FontGlyph>* glyphs)
{
    // A Unicode font is asked for each wanted point. For the JIS charsets the loops run the other
    // way, over the codes of the charset, and keep those whose code point is wanted.
    if (charset == CHARSET_UNICODE) {
        FT_Select_Charmap(face, FT_ENCODING_UNICODE);
        for (uint32_t point : wanted) {
            // FreeType returns index 0 for a character the font lacks; drawing it would give the
            // missing-glyph box.
            FT_UInt index = FT_Get_Char_Index(face, point);
            if (index != 0)
                glyphs->push_back({point, index});
        }
        return;
    }
    // The JIS codes are looked up as they are in the first charmap of the font, without asking for
    // a Unicode one.
    if (face->num_charmaps > 0)
        FT_Set_Charmap(face, face->charmaps[0]);
    if (charset == CHARSET_JISX0201) {
        for (unsigned code = 0x21; code <= 0xDF; code++) {
            FT_UInt index = FT_Get_Char_Index(face, code);
            uint32_t point = jisx0201_point(code);
            if (index != 0 && point != 0 && wanted_point(wanted, point))
                glyphs->push_back({point, index});
        }
        return;
    }
    iconv_t converter = iconv_open("UTF-32LE", charset == CHARSET_JISX0208 ? "EUC-JP" : "EUC-JISX0213");
    if (converter == (iconv_t)-1)
        return;
    for (unsigned row = 0x21; row <= 0x7E; row++)
        for (unsigned cell = 0x21; cell <= 0x7E; cell++) {
            unsigned code = row << 8 | cell;
            FT_UInt index = FT_Get_Char_Index(face, code);
            // Codes without a glyph skip the iconv conversion.
            uint32_t point = index != 0 ? jis_point(converter, charset, code) : 0;
            if (point != 0 && wanted_point(wanted, point))
                glyphs->push_back({point, index});
        }
    iconv_close(converter);
}

static int draw_font(const std::string& font, Charset charset, const std::vector<uint32_t>& wanted,
                     std::vector<DrawnGlyph>* out)
{
    std::string path = font;
    long face_index = 0;
    size_t colon = font.rfind(':');
    // Only a non-empty, all-digit tail is a face number: "a.ttc:1" opens face 1 of a.ttc, while a
    // path with a colon elsewhere stays whole.
    if (colon != std::string::npos && colon + 1 < font.size() &&
        strspn(font.c_str() + colon + 1, "0123456789") == font.size() - colon - 1) {
        path = font.substr(0, colon);
        face_index = atol(font.c_str() + colon + 1);
    }
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0)
        return -1;
    if (FT_New_Face(library, path.c_str(), face_index, &face) != 0) {
        fprintf(stderr, "makeglyphs: FreeType cannot open %s\n", font.c_str());
        FT_Done_FreeType(library);
        return -1;
    }
    std::vector<FontGlyph> glyphs;
    list_font_glyphs(face, charset, wanted, &glyphs);
    bool scalable = FT_IS_SCALABLE(face);
    for (const FontGlyph& font_glyph : glyphs) {
        DrawnGlyph glyph;
        glyph.code_point = font_glyph.code_point;
        if (!scalable) {
            if (draw_bitmap(face, font_glyph.index, &glyph)) {
                out->push_back(glyph);
                if (glyph.width == 8)
                    out->push_back(widened(glyph));
            }
            continue;
        }
        // draw_outline stores the advance once the glyph has loaded, even if the cell stays blank.
        // The half-width test below depends on the value from this first call.
        double advance = 0;
        if (draw_outline(face, font_glyph.index, 16, &glyph, &advance))
            out->push_back(glyph);
        // An advance of 34 pixels is 34 / 68 = 0.5 em, so that glyph is kept at both widths. The
        // same DrawnGlyph is reused, since push_back has already copied the first drawing.
        if (advance <= NARROW_ADVANCE && draw_outline(face, font_glyph.index, 8, &glyph, &advance))
            out->push_back(glyph);
    }
    // The face belongs to the library, so it is released first.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}

int draw_source(const std::string& source, Charset charset, const std::vector<uint32_t>& wanted,
                std::vector<DrawnGlyph>* out)
{
    // The charset plays no part here, as hex lines already carry code points.
    if (source.compare(0, 4, "hex:") == 0)
        return draw_hex(source.substr(4), wanted, out);
    if (source.compare(0, 5, "font:") == 0)
        return draw_font(source.substr(5), charset, wanted, out);
    fprintf(stderr, "makeglyphs: a source is hex:PATH or font:PATH[:FACE], not %s\n",
            source.c_str());
    return -1;
}

int charset_of(const char* name, Charset* charset)
{
    static const struct {
        const char* name;
        Charset charset;
    } NAMES[] = {{"unicode", CHARSET_UNICODE}, {"jisx0208", CHARSET_JISX0208},
                 {"jisx0213-1", CHARSET_JISX0213_1}, {"jisx0213-2", CHARSET_JISX0213_2},
                 {"jisx0201", CHARSET_JISX0201}};
    // An unknown name leaves *charset as it was.
    for (const auto& entry : NAMES)
        if (strcmp(entry.name, name) == 0) {
            *charset = entry.charset;
            return 0;
        }
    return -1;
}
