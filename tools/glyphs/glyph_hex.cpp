// Glyph bitmaps as text; see glyph_hex.h.
#include "glyph_hex.h"

#include <cstring>

// The terminating NUL also gives -1, which is what stops the digit loops of parse_line at the end
// of the string.
static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// One line into glyph; false when it is not a glyph line.
static bool parse_line(const char* line, DrawnGlyph* glyph)
{
    uint32_t point = 0;
    int digits = 0;
    // Eight digits fill 32 bits exactly. With a ninth, the next character is not a colon and the
    // line is refused.
    for (; hex_value(*line) >= 0 && digits < 8; line++, digits++)
        point = point * 16 + (uint32_t)hex_value(*line);
    if (digits == 0 || *line != ':')
        return false;
    line++;
    size_t length = 0;
    while (hex_value(line[length]) >= 0)
        length++;
    // Sixteen rows of two or four digits. What follows the last digit, such as the line end, is
    // ignored.
    if (length != 32 && length != 64)
        return false;
    glyph->code_point = point;
    glyph->width = length == 64 ? 16 : 8;
    int per_row = glyph->width / 4;
    for (int y = 0; y < 16; y++) {
        unsigned row = 0;
        for (int i = 0; i < per_row; i++)
            row = row * 16 + (unsigned)hex_value(line[y * per_row + i]);
        // Narrow rows move to the high byte, so "18" becomes 0x1800 and bit 15 is the leftmost dot
        // at both widths.
        glyph->rows[y] = (uint16_t)(glyph->width == 16 ? row : row << 8);
    }
    return true;
}

int read_glyph_hex(const char* path, std::vector<DrawnGlyph>* out)
{
    FILE* file = fopen(path, "r");
    if (file == NULL)
        return -1;
    char line[256];
    DrawnGlyph glyph;
    while (fgets(line, sizeof line, file) != NULL)
        if (line[0] != '#' && parse_line(line, &glyph))
            out->push_back(glyph);
    // fgets returns NULL at the end of the file and on an error alike, so the stream is asked
    // before it is closed.
    bool failed = ferror(file) != 0;
    fclose(file);
    return failed ? -1 : 0;
}

void write_glyph_hex(FILE* file, const DrawnGlyph& glyph)
{
    fprintf(file, "%04X:", glyph.code_point);
    for (int y = 0; y < 16; y++) {
        // Undoes the shift of parse_line, so a glyph written here reads back the same.
        if (glyph.width == 16)
            fprintf(file, "%04X", glyph.rows[y]);
        else
            fprintf(file, "%02X", glyph.rows[y] >> 8);
    }
    fputc('\n', file);
}
