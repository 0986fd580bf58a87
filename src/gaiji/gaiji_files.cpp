// Step 5: the gaiji font file Gaiji.xml and the map file GaijiMap.xml.
//
// The dumps (zgaiji.txt full width, then hgaiji.txt half width) are read
// line by line; only the first bytes of a line count:
//
//   <fontSet size="16X16" start="A121">   the start code of the dump
//   <fontData ebcode="A121" ...>          the next gaiji
//    ##..##..                             bitmap row (space or "#" first),
//   #..##..                               copied to Gaiji.xml as it stands
//                                         (up to a NUL byte, then its line end)
//   anything else                         dropped
//
// Each gaiji gets the next new code (rows from 0xA1, cells 0x21..0x7E)
// and the next code point from 0xE000 (after U+F8FF on from U+F0000, see
// book/gaiji_codes.h); the half-width set starts at cell 0x21 of the row after the
// one the full-width counter stands in. The new codes end with row 0xFE:
// when the gaiji of the dumps do not fit, those past FE7E are counted but
// not written, and the step fails with both numbers.
//
// GaijiMap.xml, one line per gaiji (five hex digits from U+F0000 on):
//   <gaijiMap unicode="#xE000" ebcode="A121"/>
// Gaiji.xml, one set per dump that has gaiji:
//   <fontSet size="16X16" start="A121">
//   <fontData ebcode="A121" unicode="#xE000">
//   ...bitmap rows...
//   </fontData>            (also before each later gaiji)
//   </fontSet>
// each file between its XML declaration with <gaijiSet> / <gaijiData
// xml:space="preserve"> and the closing </gaijiSet> / </gaijiData>.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "book/gaiji_codes.h"
#include "dictbake.h"
#include "gaiji/gaiji.h"
#include "io/text_reader.h"
#include "platform/platform.h"
#include "messages/messages.h"
#include "sjis/sjis.h"

enum {
    GAIJI_LINE_SIZE = 1024,
    GAIJI_PATH_SIZE = SETTING_TEXT_SIZE + 16,
    FIRST_ROW = 0xA1,
    LAST_ROW = 0xFE,
    FIRST_CELL = 0x21,
    LAST_CELL = 0x7E,
};

static const char XML_DECLARATION[] = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n";

// One of the two dumps, its word in messages and where its start code goes.
struct GaijiDump {
    const char* file_name;
    const char* word;
    const char* size;  // the size attribute of its font set
    int32_t GaijiNumbering::*start_row;
    int32_t GaijiNumbering::*start_cell;
};

static const GaijiDump GAIJI_DUMPS[2] = {
    {"zgaiji.txt", "全角外字ファイル", "16X16", &GaijiNumbering::full_dump_start_row,
     &GaijiNumbering::full_dump_start_cell},
    {"hgaiji.txt", "半角外字ファイル", "8X16", &GaijiNumbering::half_dump_start_row,
     &GaijiNumbering::half_dump_start_cell},
};

// The two output files and the running new code.
struct GaijiWriter {
    FILE* map;
    FILE* font;
    int32_t number;  // of the next gaiji: its code point is gaiji_code_point(number)
    int32_t row;
    int32_t cell;
    long long written;  // gaiji written to both files
    long long left_out;  // gaiji past the last row, not written
};

// Takes the start code of a font set line (gaiji_dump_start); a line
// without one leaves the fields as they are.
static void read_start_code(const char* line, const GaijiDump* dump)
{
    int32_t row, cell;
    if (gaiji_dump_start(line, &row, &cell)) {
        g_run.gaiji.*dump->start_row = row;
        g_run.gaiji.*dump->start_cell = cell;
    }
}

// Opens the next gaiji in both files and moves the running code on; a
// gaiji past the last row is only counted.
static void write_gaiji(GaijiWriter* w, const GaijiDump* dump, bool* set_open)
{
    if (w->row > LAST_ROW) {
        w->left_out++;
        return;
    }
    unsigned code_point = (unsigned)gaiji_code_point(w->number);
    if (!*set_open) {
        fprintf(w->font, "<fontSet size=\"%s\" start=\"%02X%02X\">\n", dump->size,
                (unsigned)w->row, (unsigned)w->cell);
        *set_open = true;
    } else {
        fputs("</fontData>\n", w->font);
    }
    fprintf(w->font, "<fontData ebcode=\"%02X%02X\" unicode=\"#x%04X\">\n", (unsigned)w->row,
            (unsigned)w->cell, code_point);
    fprintf(w->map, "<gaijiMap unicode=\"#x%04X\" ebcode=\"%02X%02X\"/>\n", code_point,
            (unsigned)w->row, (unsigned)w->cell);
    w->number++;
    w->written++;
    if (w->cell >= LAST_CELL) {
        w->cell = FIRST_CELL;
        w->row++;
    } else {
        w->cell++;
    }
}

// Copies a bitmap row of length bytes to the font file: its text up to a
// NUL byte (which ends a line's text for every reader), then the line end
// it was read with, if any.
static void write_bitmap_row(FILE* font, const char* line, int length)
{
    const char* nul = (const char*)memchr(line, '\0', (size_t)length);
    if (nul == NULL) {
        fwrite(line, 1, (size_t)length, font);
        return;
    }
    fwrite(line, 1, (size_t)(nul - line), font);
    if (line[length - 1] == '\n')
        fputc('\n', font);
}

// One pass over a dump; a dump that does not open is left out silently.
// 0, or -1 when a read of the dump failed.
static int convert_gaiji_dump(GaijiWriter* w, const GaijiDump* dump)
{
    TextReader reader;
    if (text_reader_open(&reader, dump->file_name) != 0)
        return 0;
    char line[GAIJI_LINE_SIZE];
    bool set_open = false;
    w->cell = FIRST_CELL;
    int length;
    while ((length = text_reader_read_line(&reader, line, sizeof line)) >= 0) {
        if (line[0] == ' ' || line[0] == '#')
            write_bitmap_row(w->font, line, length);
        else if (sjis_starts_with(line, "<fontSet"))
            read_start_code(line, dump);
        else if (sjis_starts_with(line, "<fontData"))
            write_gaiji(w, dump, &set_open);
    }
    if (set_open)
        fputs("</fontData>\n</fontSet>\n", w->font);
    bool unreadable = reader.failed;
    text_reader_close(&reader);
    return unreadable ? -1 : 0;
}

int make_gaiji_files(void)
{
    char map_path[GAIJI_PATH_SIZE];
    char font_path[GAIJI_PATH_SIZE];
    snprintf(map_path, sizeof map_path, "%s" GAIJI_MAP_FILE, g_run.base_path);
    snprintf(font_path, sizeof font_path, "%s" GAIJI_FONT_FILE, g_run.base_path);

    GaijiWriter w;
    w.map = platform_create_text(map_path);
    if (w.map == NULL) {
        report("外字マップファイル %s が新規作成できません\n", map_path);
        return -1;
    }
    w.font = platform_create_text(font_path);
    if (w.font == NULL) {
        report("外字フォントファイル %s が新規作成できません\n", font_path);
        platform_close_checked(w.map);
        return -1;
    }
    fputs(XML_DECLARATION, w.map);
    fputs("<gaijiSet>\n", w.map);
    fputs(XML_DECLARATION, w.font);
    fputs("<gaijiData xml:space=\"preserve\">\n", w.font);
    report("外字ファイルを生成しています... ");

    GaijiNumbering* n = &g_run.gaiji;
    number_gaiji_sets(n, 0);
    w.number = gaiji_number(n->full_first_code_point);
    w.row = n->full_first_row;
    w.written = 0;
    w.left_out = 0;
    const GaijiDump* unreadable = NULL;
    if (convert_gaiji_dump(&w, &GAIJI_DUMPS[0]) != 0)
        unreadable = &GAIJI_DUMPS[0];

    number_gaiji_sets(n, (int32_t)w.written);
    w.row = n->half_first_row;
    if (unreadable == NULL && convert_gaiji_dump(&w, &GAIJI_DUMPS[1]) != 0)
        unreadable = &GAIJI_DUMPS[1];

    fputs("</gaijiData>\n", w.font);
    fputs("</gaijiSet>\n", w.map);
    bool map_failed = platform_close_checked(w.map) != 0;
    bool font_failed = platform_close_checked(w.font) != 0;
    if (unreadable != NULL) {
        // The numbering would not be the book's: the run stops here.
        report("%s %s の読み込みに失敗しました\n", unreadable->word, unreadable->file_name);
        return -1;
    }
    if (w.left_out > 0) {
        // The book would lack those gaiji: the run stops here.
        report("外字が %lld 文字あり、外字コードの行 A1-FE に入る %lld 文字を超えています\n",
               w.written + w.left_out, w.written);
        return -1;
    }
    if (map_failed)
        report("外字マップファイル %s の書き込みに失敗しました\n", map_path);
    if (font_failed)
        report("外字フォントファイル %s の書き込みに失敗しました\n", font_path);
    if (map_failed || font_failed)
        return -1;
    report("終了しました\n");
    return 0;
}
