// Reading the two gaiji files and drawing gaiji; see gaiji_fonts.h.
#include "preview/gaiji_fonts.h"

#include <cstdlib>
#include <cstring>

#include "io/text_reader.h"
#include "sjis/number_fields.h"
#include "sjis/sjis_unicode.h"

// Loads the gaiji of the two files into one table and turns them into the SVG that pages show. The
// map file is read first and the font file second, both through define_glyph, so a code point
// named in both is counted once; after that each glyph with a bitmap gets its path and markup.
// While a page is written, out_book_text writes the uses and marks the glyphs drawn. At the end of
// the page out_page_symbols writes one symbol for each mark and clears it, so both need the same
// GaijiMarks. Lines are recognized by how they begin, without an XML parser, so an element must
// start its line.
enum { GAIJI_COUNT = GAIJI_POINTS, XML_LINE_SIZE = 1024 };

// The code point after "unicode=\"#x" in line, or 0 when there is none or
// it lies outside the gaiji range.
static uint32_t unicode_attribute(const char* line)
{
    const char* at = strstr(line, "unicode=\"#x");
    if (at == NULL)
        return 0;
    uint32_t point = 0;
    // Stopping once point passes 0x10FFFF keeps a long row of digits from overflowing: the largest
    // value still multiplied is 0x10FFFF, which gives at most 0x10FFFFF.
    for (const char* p = at + 11; sjis_hex_digit_value(*p) >= 0 && point <= 0x10FFFF; p++)
        point = point * 16 + (uint32_t)sjis_hex_digit_value(*p);
    return is_gaiji_point(point) ? point : 0;
}

// The four characters after "ebcode=\"" into glyph, when present.
static void ebcode_attribute(const char* line, GaijiGlyph* glyph)
{
    const char* at = strstr(line, "ebcode=\"");
    if (at == NULL)
        return;
    at += 8;
    size_t length = 0;
    // Stops at the first character that is no hex digit, so a shorter code is kept as it is, and
    // one without hex digits becomes "".
    while (length < 4 && sjis_hex_digit_value(at[length]) >= 0)
        length++;
    memcpy(glyph->ebcode, at, length);
    glyph->ebcode[length] = '\0';
}

// The point must be a gaiji's, because gaiji_glyph indexes the table without a check. The width of
// 16 is a default that read_font may replace; a glyph named only in the map keeps it and so counts
// as full width.
static GaijiGlyph* define_glyph(GaijiTable* table, uint32_t point)
{
    GaijiGlyph* glyph = gaiji_glyph(table, point);
    if (!glyph->defined) {
        glyph->defined = true;
        glyph->width = 16;
        table->defined++;
    }
    return glyph;
}

static int read_map(GaijiTable* table, const char* path)
{
    TextReader reader;
    if (text_reader_open(&reader, path) != 0)
        return -1;
    char line[XML_LINE_SIZE];
    while (text_reader_read_line(&reader, line, sizeof line) >= 0) {
        uint32_t point = strncmp(line, "<gaijiMap ", 10) == 0 ? unicode_attribute(line) : 0;
        if (point != 0)
            ebcode_attribute(line, define_glyph(table, point));
    }
    // The loop above ends on any negative result, so this flag is what tells a failed read from
    // the end of the file.
    bool failed = reader.failed;
    text_reader_close(&reader);
    return failed ? -1 : 0;
}

// One bitmap row: "#" is a dot, anything else blank, up to the width.
static uint16_t bitmap_row(const char* line, int width)
{
    uint16_t bits = 0;
    // Column 0 sets 0x8000 and column 7 sets 0x0100, so " ##" gives 0x6000. A line shorter than
    // the width leaves the remaining columns blank.
    for (int x = 0; x < width && line[x] != '\0' && line[x] != '\n'; x++)
        if (line[x] == '#')
            bits |= (uint16_t)(0x8000u >> x);
    return bits;
}

// Works as a small state machine: a fontSet line sets the width for the glyphs after it, a
// fontData line picks the glyph and restarts its rows, and any line that is neither these nor a
// row ends the glyph.
static int read_font(GaijiTable* table, const char* path)
{
    TextReader reader;
    if (text_reader_open(&reader, path) != 0)
        return -1;
    char line[XML_LINE_SIZE];
    int width = 16;
    GaijiGlyph* glyph = NULL;
    int row = 0;
    while (text_reader_read_line(&reader, line, sizeof line) >= 0) {
        // A row is known by its first character alone, so an indented line of any kind counts as
        // one. Rows are dropped when no glyph is open, as after a code point outside the gaiji
        // range, and past the sixteenth.
        if (line[0] == ' ' || line[0] == '#') {
            if (glyph != NULL && row < GAIJI_ROWS) {
                glyph->rows[row++] = bitmap_row(line, width);
                glyph->has_bitmap = true;
            }
        } else if (strncmp(line, "<fontSet ", 9) == 0) {
            width = strstr(line, "size=\"8X16\"") != NULL ? 8 : 16;
            glyph = NULL;
        } else if (strncmp(line, "<fontData ", 10) == 0) {
            uint32_t point = unicode_attribute(line);
            glyph = point != 0 ? define_glyph(table, point) : NULL;
            row = 0;
            // A second fontData for the same code point replaces the first. Clearing the rows
            // keeps old dots from showing below a shorter bitmap, and has_bitmap stays false until
            // a row arrives.
            if (glyph != NULL) {
                glyph->width = (unsigned char)width;
                memset(glyph->rows, 0, sizeof glyph->rows);
                glyph->has_bitmap = false;
                // The map was read before, so its ebcode wins over the one given here.
                if (glyph->ebcode[0] == '\0')
                    ebcode_attribute(line, glyph);
            }
        } else {
            glyph = NULL;
        }
    }
    bool failed = reader.failed;
    text_reader_close(&reader);
    return failed ? -1 : 0;
}

// "M7 0h1v1h-1z" for each run of dots of a row.
static size_t path_of_glyph(const GaijiGlyph* glyph, char* out, size_t size)
{
    size_t used = 0;
    for (int y = 0; y < GAIJI_ROWS; y++) {
        uint16_t bits = glyph->rows[y];
        for (int x = 0; x < glyph->width;) {
            if (!(bits & (0x8000u >> x))) {
                x++;
                continue;
            }
            int run = 0;
            while (x + run < glyph->width && (bits & (0x8000u >> (x + run))))
                run++;
            // Two dots from column 3 of row 2 give "M3 2h2v1h-2z", a closed box one unit high. The
            // returned length is added without a check, so the caller's buffer must hold the
            // longest possible path.
            int length = snprintf(out + used, size - used, "M%d %dh%dv1h-%dz", x, y, run, run);
            used += (size_t)length;
            x += run;
        }
    }
    return used;
}

// Runs at the load, when text is still empty, and again from settle_glyph once the character is
// known; the later call replaces the earlier markup.
void gaiji_set_markup(GaijiGlyph* glyph, uint32_t point)
{
    bool half = glyph->width == 8;
    const char* size = half ? "class=\"gaiji half\" width=\"0.5em\"" : "class=\"gaiji\" width=\"1em\"";
    if (glyph->text[0] == '\0') {
        glyph->use_length = (size_t)snprintf(glyph->use, sizeof glyph->use,
                                             "<svg %s height=\"1em\"><use href=\"#g%04X\"/></svg>",
                                             size, (unsigned)point);
        return;
    }
    // The character as HTML text (it may be "<" or "&").
    static const char* const ESCAPES[][2] = {{"<", "&lt;"}, {">", "&gt;"}, {"&", "&amp;"}, {"\"", "&quot;"}};
    const char* text = glyph->text;
    // The comparison is with glyph->text, not with text, so an escape already chosen is not
    // escaped again. Matching the whole string is enough because it holds one character.
    for (const auto& escape : ESCAPES)
        if (strcmp(glyph->text, escape[0]) == 0)
            text = escape[1];
    glyph->use_length = (size_t)snprintf(
        glyph->use, sizeof glyph->use,
        "<svg %s height=\"1em\" aria-hidden=\"true\"><title>%s%s</title><use href=\"#g%04X\"/>"
        "</svg><span class=\"gaiji-text\">%s</span>",
        size, text, glyph->sure ? "" : "?", (unsigned)point, text);
}

// The path and the markup of a use, made once for every use.
static int make_drawing(GaijiGlyph* glyph, uint32_t point)
{
    char path[GAIJI_ROWS * 8 * 24];  // at most 8 runs a row, each under 24 bytes
    glyph->path_length = path_of_glyph(glyph, path, sizeof path);
    glyph->path = (char*)malloc(glyph->path_length + 1);
    if (glyph->path == NULL)
        return -1;
    memcpy(glyph->path, path, glyph->path_length + 1);
    gaiji_set_markup(glyph, point);
    return 0;
}

int gaiji_table_load(GaijiTable* table, const char* map_path, const char* font_path)
{
    memset(table, 0, sizeof *table);
    // Zeroed memory makes every path NULL and every glyph undefined, which is what lets
    // gaiji_table_free clean up after a load that stopped halfway.
    table->glyphs = (GaijiGlyph*)calloc(GAIJI_COUNT, sizeof(GaijiGlyph));
    if (table->glyphs == NULL)
        return -1;
    if (read_map(table, map_path) != 0 || read_font(table, font_path) != 0) {
        gaiji_table_free(table);
        return -1;
    }
    for (int i = 0; i < GAIJI_COUNT; i++) {
        GaijiGlyph* glyph = &table->glyphs[i];
        if (!glyph->defined)
            continue;
        // Widths can be counted only now, since read_font may change the one define_glyph gave.
        if (glyph->width == 8)
            table->half_width++;
        else
            table->full_width++;
        // A glyph without a bitmap gets neither path nor markup, so has_bitmap must be checked
        // before out_gaiji_use.
        if (glyph->has_bitmap && make_drawing(glyph, gaiji_point(i)) != 0) {
            gaiji_table_free(table);
            return -1;
        }
    }
    return 0;
}

void gaiji_table_free(GaijiTable* table)
{
    for (int i = 0; table->glyphs != NULL && i < GAIJI_COUNT; i++)
        free(table->glyphs[i].path);
    free(table->glyphs);
    // Leaves glyphs NULL, so freeing the same table again does nothing.
    memset(table, 0, sizeof *table);
}

void out_page_symbols(OutFile* out, const GaijiTable* table, GaijiMarks* marks)
{
    bool any = false;
    for (int i = 0; i < GAIJI_COUNT; i++) {
        const GaijiGlyph* glyph = &table->glyphs[i];
        if (!marks->drawn[i])
            continue;
        // The wrapper is opened at the first mark found, so a page without gaiji gets no output
        // here.
        if (!any)
            out_text(out, "<svg class=\"gaiji-symbols\" aria-hidden=\"true\">\n");
        any = true;
        char head[96];
        int length = snprintf(head, sizeof head, "<symbol id=\"g%04X\" viewBox=\"0 0 %d 16\"><path d=\"",
                              (unsigned)gaiji_point(i), glyph->width == 8 ? 8 : 16);
        out_bytes(out, head, (size_t)length);
        out_gaiji_path(out, glyph);
        out_text(out, "\"/></symbol>\n");
        marks->drawn[i] = false;
    }
    if (any)
        out_text(out, "</svg>\n");
}

void out_gaiji_missing(OutFile* out, uint32_t point)
{
    char text[96];
    snprintf(text, sizeof text, "<span class=\"gaiji missing\" title=\"U+%04X\">\xE3\x80\x93</span>",
             (unsigned)point);
    out_text(out, text);
}

void out_book_text(OutFile* out, const GaijiTable* table, GaijiMarks* marks, const char* text)
{
    const char* plain = text;  // start of the run not yet written
    const char* p = text;
    while (*p != '\0') {
        int length;
        uint32_t point = utf8_decode((const unsigned char*)p, &length);
        // Ordinary characters are only stepped over; they go out in one piece when a private-use
        // code point or the end of the text is reached.
        if (!is_private_use_point(point)) {
            p += length;
            continue;
        }
        out_html(out, plain, (size_t)(p - plain));
        int index = gaiji_index(point);
        const GaijiGlyph* glyph = index >= 0 ? &table->glyphs[index] : NULL;
        // A private-use code point that is no gaiji's has index -1 and so no glyph, and ends up as
        // the missing mark like a gaiji without a bitmap.
        if (glyph != NULL && glyph->defined && glyph->has_bitmap) {
            out_gaiji_use(out, glyph);
            marks->drawn[index] = true;
        } else {
            out_gaiji_missing(out, point);
        }
        p += length;
        plain = p;
    }
    out_html(out, plain, (size_t)(p - plain));
}
