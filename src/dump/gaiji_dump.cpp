// Gaiji bitmaps as the gaiji dumps write them (see gaiji_dump.h).
#include "dump/gaiji_dump.h"

#include <cstdio>

// Writes one font as a text document in which each glyph is a grid of "#" and spaces. Start, one
// call per character, and end must follow in that order on the same output.
void dump_gaiji_start(DumpOutput* out, int width, int height, int start_code)
{
    char line[128];
    dump_put_text(out, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                       "<gaijiData xml:space=\"preserve\">\n");
    snprintf(line, sizeof line, "<fontSet size=\"%dX%d\" start=\"%04X\">\n", width, height,
             start_code);
    dump_put_text(out, line);
}

void dump_gaiji_character(DumpOutput* out, int code, const unsigned char* bitmap, int width,
                          int height)
{
    char line[128];
    snprintf(line, sizeof line, "<fontData ebcode=\"%04X\">\n", code);
    dump_put_text(out, line);
    int row_bytes = (width + 7) / 8;
    // Keeps the row and its newline inside line; row_bytes still follows the full width.
    int shown = width < 100 ? width : 100;
    for (int y = 0; y < height; y++) {
        // Dot x = 10 is in byte 1 of the row under mask 0x80 >> 2 = 0x20.
        for (int x = 0; x < shown; x++)
            line[x] = bitmap[y * row_bytes + x / 8] & (0x80 >> (x % 8)) ? '#' : ' ';
        line[shown] = '\n';
        dump_put(out, line, (size_t)shown + 1);
    }
    dump_put_text(out, "</fontData>\n");
}

void dump_gaiji_end(DumpOutput* out)
{
    dump_put_text(out, "</fontSet>\n</gaijiData>\n");
}
