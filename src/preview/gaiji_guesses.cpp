// The character behind each gaiji; see gaiji_guesses.h.
#include "preview/gaiji_guesses.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/text_reader.h"
#include "platform/platform.h"
#include "preview/search_index.h"
#include "sjis/number_fields.h"
#include "sjis/sjis_unicode.h"

// Settles which character stands behind each gaiji and writes the outcome for the user, the search
// and the JSON. guess_gaiji drives the work on the table shared through Preview, in a fixed order:
// the codes in the book come first, because the user's map names glyphs by them; then the map is
// applied, then the recognizer runs over the bitmaps, and last settle_glyph combines the two, with
// the map winning. The output functions at the end read what settle_glyph left in each glyph, so
// they belong after guess_gaiji. write_gaiji_map uses the line layout that read_map_line takes.
const char USER_GAIJI_MAP[] = "gaiji.map";

enum {
    MAP_LINE_SIZE = 1024,
    GLYPHS_PER_RECOGNIZER = 64,  // fewer gaiji than this a thread are not worth one
};

// Where the reference data lies, from the program's directory: beside it
// (the archives, the build tree), then where the Debian package puts it.
static const char* const GLYPH_DATA_PLACES[] = {"glyphs.dat", "../share/dictbake/glyphs.dat"};

// --- the codes in the book -------------------------------------------------------

// The start code of a dump: that of its last font set line, as the
// converter takes it. False when the dump is not there or names none.
static bool read_dump_start(const char* name, int32_t* row, int32_t* cell)
{
    TextReader reader;
    if (text_reader_open(&reader, name) != 0)
        return false;
    bool found = false;
    char line[MAP_LINE_SIZE];
    // Reading goes on after a match, so a later font set line overrides an earlier one. The row
    // and cell are of use only when true is returned.
    while (text_reader_read_line(&reader, line, sizeof line) >= 0)
        if (strncmp(line, "<fontSet", 8) == 0 && gaiji_dump_start(line, row, cell))
            found = true;
    text_reader_close(&reader);
    return found;
}

// Gives each defined glyph its book_code, from the start code of the dump for its width when there
// is one, else from its ebcode. Index 0 of the arrays is the full-width set and 1 the half-width
// set.
static void set_book_codes(Preview* preview)
{
    static const char* const DUMPS[2] = {"zgaiji.txt", "hgaiji.txt"};
    int32_t rows[2], cells[2];
    for (int s = 0; s < 2; s++)
        preview->dump_codes[s] = read_dump_start(DUMPS[s], &rows[s], &cells[s]);
    GaijiTable* table = &preview->gaiji;
    for (int i = 0; i < GAIJI_POINTS; i++) {
        GaijiGlyph* glyph = &table->glyphs[i];
        if (!glyph->defined)
            continue;
        int s = glyph->width == 8 ? 1 : 0;
        char letter = s == 0 ? 'z' : 'h';
        // The half-width set's numbers follow the full-width one's.
        int32_t place = s == 0 ? i : i - table->full_width;
        // With 100 full-width glyphs, a half-width glyph at index 103 has place 3 in its dump. A
        // half-width glyph at an index below full_width would get a negative place, so it falls
        // back to its ebcode.
        if (preview->dump_codes[s] && place >= 0) {
            int32_t row, cell;
            gaiji_dump_code(rows[s], cells[s], place, &row, &cell);
            // Masking to a byte keeps row and cell at two digits each, so the result is five
            // characters, such as "zA121", and fits book_code.
            snprintf(glyph->book_code, sizeof glyph->book_code, "%c%02X%02X", letter,
                     (unsigned)row & 0xFF, (unsigned)cell & 0xFF);
        } else {
            // The ebcode may have fewer than four digits or none, and then book_code is shorter
            // too.
            snprintf(glyph->book_code, sizeof glyph->book_code, "%c%.4s", letter, glyph->ebcode);
        }
    }
}

// --- map files --------------------------------------------------------------------

static bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Up to max hex digits at *p, at least min, into *value.
static bool read_hex(const char** p, int min, int max, uint32_t* value)
{
    int digits = 0;
    *value = 0;
    while (digits < max && sjis_hex_digit_value(**p) >= 0) {
        *value = *value * 16 + (uint32_t)sjis_hex_digit_value(**p);
        (*p)++;
        digits++;
    }
    // A further hex digit after max is a failure, so "A1214" is not taken as "A121" when four are
    // asked for. The pointer has moved past the digits read even when this returns false.
    return digits >= min && sjis_hex_digit_value(**p) < 0;
}

// Takes a letter with four hex digits, blanks, then "-" or "u" with four to six hex digits, and an
// optional remark. "zA121 u525D #x?" gives half false, code 0xA121, character 0x525D and sure
// false. On false, out is untouched, and comment tells an empty or "#" line from a malformed one.
bool read_map_line(const char* line, MapLine* out, bool* comment)
{
    const char* p = line;
    while (is_blank(*p))
        p++;
    *comment = *p == '\0' || *p == '#';
    if (*comment)
        return false;
    // Capital letters are accepted and lowered, so "HA121" and "hA121" name the same glyph.
    char letter = *p == 'Z' || *p == 'H' ? (char)(*p - 'A' + 'a') : *p;
    if (letter != 'z' && letter != 'h')
        return false;
    p++;
    uint32_t code;
    if (!read_hex(&p, 4, 4, &code) || !is_blank(*p))
        return false;
    while (is_blank(*p))
        p++;
    uint32_t character = 0;
    // A dash leaves character at 0, by which the user says that the glyph has no character.
    if (*p == '-') {
        p++;
    } else if (*p == 'u' || *p == 'U') {
        p++;
        // A character that can stand in a line: no control, no surrogate.
        if (!read_hex(&p, 4, 6, &character) || character < 0x20 || (character >= 0x7F && character < 0xA0) ||
            character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
            return false;
    } else {
        return false;
    }
    // A remark must be set off by a blank; "u525D#" is refused.
    if (*p != '\0' && !is_blank(*p))
        return false;
    // What follows is a comment; one that ends in "?" leaves the character
    // not sure.
    const char* end = p + strlen(p);
    // Trailing blanks are dropped first so that "? " still counts as a question mark at the end.
    // The remark does not need a "#" for this.
    while (end > p && is_blank(end[-1]))
        end--;
    out->half = letter == 'h';
    out->code = code;
    out->character = character;
    out->sure = !(end > p && end[-1] == '?');
    return true;
}

// A line of the file as valid UTF-8 for the report: bytes that are none
// as U+FFFD, cut to a whole character that fits.
static void report_text(const char* line, char* out, size_t size)
{
    size_t used = 0;
    for (const unsigned char* p = (const unsigned char*)line; *p != '\0';) {
        int length;
        uint32_t point = utf8_decode(p, &length);
        char bytes[4];
        // Control characters, tabs among them, also become U+FFFD, so the reported line stays on
        // one line.
        int encoded = utf8_encode(point < 0x20 ? 0xFFFD : point, bytes);
        // The extra byte is kept for the closing NUL. Stopping before a character that does not
        // fit means none is cut in half.
        if (used + (size_t)encoded + 1 > size)
            break;
        memcpy(out + used, bytes, (size_t)encoded);
        used += (size_t)encoded;
        p += length;
    }
    out[used] = '\0';
}

// The glyph whose code in the book is that of line, or NULL.
struct CodeIndex {
    unsigned key;  // half << 16 | code
    int glyph;
};

// The width sits in bit 16, above the four-digit code, so zA121 (0x0A121) and hA121 (0x1A121) stay
// apart in one sorted index.
static unsigned code_key(bool half, unsigned code)
{
    return (half ? 1u << 16 : 0u) | code;
}

static unsigned glyph_key(const GaijiGlyph* glyph)
{
    uint32_t code = 0;
    const char* digits = glyph->book_code + 1;
    // The result is ignored on purpose of the key: a book code with fewer than four digits yields
    // the value of those it has, and one without digits yields 0.
    read_hex(&digits, 4, 4, &code);
    return code_key(glyph->book_code[0] == 'h', code);
}

// Applies the user's map. 0, or -1 when memory is short.
static int read_user_map(Preview* preview)
{
    TextReader reader;
    // The map is optional: without it the function returns 0 and the recognizer alone decides.
    preview->user_map_found = text_reader_open(&reader, USER_GAIJI_MAP) == 0;
    if (!preview->user_map_found)
        return 0;
    GaijiTable* table = &preview->gaiji;
    // The extra element keeps the size above zero, since malloc(0) may return NULL, which would
    // look like a lack of memory here.
    CodeIndex* index = (CodeIndex*)malloc(sizeof(CodeIndex) * (size_t)(table->defined + 1));
    if (index == NULL) {
        text_reader_close(&reader);
        fprintf(stderr, "dictbake-preview: out of memory\n");
        return -1;
    }
    int count = 0;
    for (int i = 0; i < GAIJI_POINTS; i++)
        if (table->glyphs[i].defined)
            index[count++] = {glyph_key(&table->glyphs[i]), i};
    // std::lower_bound below needs the index in key order.
    std::sort(index, index + count, [](const CodeIndex& a, const CodeIndex& b) { return a.key < b.key; });
    char line[MAP_LINE_SIZE];
    int length, number = 0;
    while ((length = text_reader_read_line(&reader, line, sizeof line)) >= 0) {
        number++;
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r'))
            line[--length] = '\0';
        MapLine entry;
        bool comment;
        if (!read_map_line(line, &entry, &comment)) {
            // Empty lines and comments are no errors; only other lines that cannot be read are
            // counted and reported.
            if (comment)
                continue;
            Example* example = add_case(&preview->user_map_errors);
            // When add_case hands back no Example the line is not shown by itself, and the total
            // printed after the loop makes up for it.
            if (example != NULL) {
                snprintf(example->at, sizeof example->at, "%d", number);
                report_text(line, example->what, sizeof example->what);
                fprintf(stderr, "dictbake-preview: %s line %d is no line of a map, skipped: %s\n",
                        USER_GAIJI_MAP, number, example->what);
            }
            continue;
        }
        CodeIndex probe = {code_key(entry.half, entry.code), 0};
        CodeIndex* found = std::lower_bound(index, index + count, probe, [](const CodeIndex& a, const CodeIndex& b) {
            return a.key < b.key;
        });
        // A well-formed line whose code no glyph has is passed over silently and is not counted as
        // an error.
        if (found == index + count || found->key != probe.key)
            continue;
        GaijiGlyph* glyph = &table->glyphs[found->glyph];
        // A later line for the same glyph replaces the earlier one but is not counted again, so
        // user_map_lines is the number of glyphs the map settles.
        preview->user_map_lines += glyph->from_map ? 0 : 1;
        glyph->from_map = true;
        glyph->character = entry.character;
        // A dash is never sure, whatever its remark says. from_map is set all the same, which
        // keeps the recognizer's guess out in settle_glyph.
        glyph->sure = entry.character != 0 && entry.sure;
    }
    if (preview->user_map_errors.count > preview->user_map_errors.kept)
        fprintf(stderr, "dictbake-preview: %s: %lld lines are no lines of a map\n", USER_GAIJI_MAP,
                preview->user_map_errors.count);
    free(index);
    text_reader_close(&reader);
    return 0;
}

// --- the recognizer ---------------------------------------------------------------

// The reference data, from the first of its places that holds it; NULL
// with the reason in error.
static GlyphRefs* open_recognizer(char* error, size_t size)
{
    char dir[PREVIEW_PATH_SIZE], path[PREVIEW_PATH_SIZE];
    if (platform_executable_path(dir, sizeof dir) != 0) {
        snprintf(error, size, "the system does not tell where the program is");
        return NULL;
    }
    platform_cut_program_name(dir);
    for (const char* place : GLYPH_DATA_PLACES) {
        bool is_dir;
        // The first place that holds a file decides: if it cannot be opened as reference data, the
        // next place is not tried and the error is passed on.
        if (platform_join_path(dir, place, path, sizeof path) == 0 &&
            platform_file_status(path, &is_dir) == 0 && !is_dir)
            return glyph_refs_open(path, error, size);
    }
    snprintf(error, size, "glyphs.dat is neither beside the program nor in ../share/dictbake");
    return NULL;
}

// One thread's share of the glyphs: [first, last) of the table.
struct RecognizeJob {
    // Each job has a GlyphWork of its own, while the table is shared. The shares do not overlap,
    // so no two threads write to the same glyph.
    GaijiTable* table;
    GlyphWork* work;
    int first, last;
};

static void recognize_share(void* arg)
{
    RecognizeJob* job = (RecognizeJob*)arg;
    for (int i = job->first; i < job->last; i++) {
        GaijiGlyph* glyph = &job->table->glyphs[i];
        if (glyph->defined && glyph->has_bitmap)
            glyph_recognize(job->work, glyph->rows, glyph->width, &glyph->recognized);
    }
}

// Recognizes every gaiji that has a bitmap. 0, or -1 when memory is short.
static int recognize_gaiji(Preview* preview, const GlyphRefs* refs)
{
    GaijiTable* table = &preview->gaiji;
    int bitmaps = 0, last_bitmap = 0;
    for (int i = 0; i < GAIJI_POINTS; i++)
        if (table->glyphs[i].defined && table->glyphs[i].has_bitmap) {
            bitmaps++;
            // One past the last glyph with a bitmap, so that the shares do not stretch over the
            // empty end of the table.
            last_bitmap = i + 1;
        }
    // 200 bitmaps allow 200 / 64 = 3 threads if the budget has them; 50 give 0, which is raised to
    // 1. The budget must not exceed RECOGNIZERS_MAX, the size of the arrays below.
    int threads = std::max(1, std::min(preview->budget.recognizers, bitmaps / GLYPHS_PER_RECOGNIZER));
    RecognizeJob jobs[RECOGNIZERS_MAX];
    PlatformWorker workers[RECOGNIZERS_MAX];
    int status = 0;
    for (int t = 0; t < threads; t++) {
        // Each share ends where the next begins: 100 entries on 3 threads give [0, 33), [33, 66)
        // and [66, 100). The loop goes on after a failed allocation so that every work field is
        // set for the freeing loop.
        jobs[t] = {table, glyph_work_new(refs), last_bitmap * t / threads, last_bitmap * (t + 1) / threads};
        if (jobs[t].work == NULL)
            status = -1;
    }
    if (status == 0) {
        // The first share on this thread, the others on workers of their own.
        for (int t = 1; t < threads; t++) {
            platform_worker_start(&workers[t], recognize_share, &jobs[t]);
            platform_worker_run(&workers[t]);
        }
        recognize_share(&jobs[0]);
        for (int t = 1; t < threads; t++)
            platform_worker_stop(&workers[t]);
    } else {
        fprintf(stderr, "dictbake-preview: out of memory\n");
    }
    // Must come after the workers are stopped, because their shares use these objects.
    for (int t = 0; t < threads; t++)
        glyph_work_free(jobs[t].work);
    return status;
}

// --- the guesses ------------------------------------------------------------------

// What a glyph holds of its character, once the map and the recognizer
// have spoken, and the markup that shows it.
static void settle_glyph(Preview* preview, GaijiGlyph* glyph, uint32_t point)
{
    // The user's map has the last word, even where it says that there is no character. Otherwise
    // the first candidate is taken, sure or not.
    if (!glyph->from_map && glyph->recognized.count > 0) {
        glyph->character = glyph->recognized.candidates[0].code_point;
        glyph->sure = glyph->recognized.sure;
    }
    glyph->text[0] = '\0';
    glyph->folded[0] = '\0';
    if (glyph->character != 0) {
        glyph->text[utf8_encode(glyph->character, glyph->text)] = '\0';
        // An unsure character is shown but gets no folded form, so out_folded_gaiji leaves its
        // code point in place.
        if (glyph->sure)
            fold_search_text(glyph->text, glyph->folded, sizeof glyph->folded);
    }
    // Counted only once character and sure are final, since guess_kind depends on both. The markup
    // after it needs text to be filled for the same reason.
    preview->guesses[guess_kind(glyph)]++;
    if (glyph->has_bitmap)
        gaiji_set_markup(glyph, point);
}

int guess_gaiji(Preview* preview)
{
    GaijiTable* table = &preview->gaiji;
    set_book_codes(preview);
    if (read_user_map(preview) != 0)
        return -1;
    bool bitmaps = false;
    for (int i = 0; i < GAIJI_POINTS && !bitmaps; i++)
        bitmaps = table->glyphs[i].defined && table->glyphs[i].has_bitmap;
    // The reference data is opened only when there is a bitmap to recognize; otherwise
    // recognizer_found is left as it was.
    if (bitmaps) {
        char error[PREVIEW_PATH_SIZE + 160];
        GlyphRefs* refs = open_recognizer(error, sizeof error);
        preview->recognizer_found = refs != NULL;
        if (refs == NULL)
            fprintf(stderr, "dictbake-preview: the gaiji are not recognized: %s\n", error);
        // Missing reference data is reported but is no failure: the glyphs are then settled from
        // the map alone. Only a lack of memory ends the function with -1.
        int status = refs != NULL ? recognize_gaiji(preview, refs) : 0;
        glyph_refs_close(refs);
        if (status != 0)
            return -1;
    }
    for (int i = 0; i < GAIJI_POINTS; i++)
        if (table->glyphs[i].defined)
            settle_glyph(preview, &table->glyphs[i], gaiji_point(i));
    return 0;
}

int write_gaiji_map(const Preview* preview)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "gaiji.map");
    OutFile out;
    if (out_create(&out, path) != 0)
        return -1;
    for (int i = 0; i < GAIJI_POINTS; i++) {
        const GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        if (!glyph->defined)
            continue;
        char line[64];
        // U+525D for zA121 becomes "zA121", a tab, "u525D", a tab and "#" with the character
        // itself, plus "?" when not sure. Padding to four digits matters because read_map_line
        // refuses fewer.
        if (glyph->character == 0)
            snprintf(line, sizeof line, "%s\t-\t#\n", glyph->book_code);
        else
            snprintf(line, sizeof line, "%s\tu%04X\t#%s%s\n", glyph->book_code,
                     (unsigned)glyph->character, glyph->text, glyph->sure ? "" : "?");
        out_text(&out, line);
    }
    // The results of the single writes are not looked at; the status of closing the file decides.
    if (out_close(&out) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        return -1;
    }
    return 0;
}

void out_folded_gaiji(OutFile* out, const GaijiTable* table, const char* folded, size_t length)
{
    const char* plain = folded;  // start of the run not yet written
    const char* end = folded + length;
    for (const char* p = folded; p < end;) {
        int size;
        uint32_t point = utf8_decode((const unsigned char*)p, &size);
        int index = is_private_use_point(point) ? gaiji_index(point) : -1;
        // Only a gaiji with a folded form interrupts the run. Other private-use code points stay
        // in it and are written unchanged, and nothing is escaped here.
        if (index >= 0 && table->glyphs[index].folded[0] != '\0') {
            out_bytes(out, plain, (size_t)(p - plain));
            out_text(out, table->glyphs[index].folded);
            plain = p + size;
        }
        p += size;
    }
    out_bytes(out, plain, (size_t)(end - plain));
}

static void out_json_character(OutFile* out, uint32_t point)
{
    char text[8];
    text[utf8_encode(point, text)] = '\0';
    out_js_string(out, text);
}

// Writes members for an object the caller has already begun: the output starts with a comma, so
// another member must come before it, and the caller closes the object.
void out_json_guess(OutFile* out, const GaijiGlyph* glyph)
{
    out_text(out, ", \"book_code\": ");
    out_js_string(out, glyph->book_code);
    out_text(out, ", \"guess\": ");
    if (glyph->character != 0)
        out_json_character(out, glyph->character);
    else
        out_text(out, "null");
    out_text(out, glyph->sure ? ", \"sure\": true" : ", \"sure\": false");
    out_text(out, ", \"candidates\": [");
    // The candidates are listed even when the user's map chose another character. With none
    // recognized the array is empty.
    for (int c = 0; c < glyph->recognized.count; c++) {
        const GlyphCandidate* candidate = &glyph->recognized.candidates[c];
        out_text(out, c > 0 ? ", {\"character\": " : "{\"character\": ");
        out_json_character(out, candidate->code_point);
        char code[16];
        snprintf(code, sizeof code, "%04X", (unsigned)candidate->code_point);
        out_text(out, ", \"code_point\": ");
        out_js_string(out, code);
        out_text(out, ", \"score\": ");
        out_number(out, candidate->score);
        out_text(out, "}");
    }
    out_text(out, "]");
}
