// report.json, report.html and the summary; see report.h for the format.
#include "preview/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "preview/book_html.h"
#include "preview/gaiji_guesses.h"
#include "sjis/sjis_unicode.h"

// Turns the filled Preview record into report.json, guesses.js, report.html and a console summary.
// write_report makes the three files in that order and stops at the first that fails;
// print_summary is separate and writes only to the console. The JSON and HTML writers each walk
// the same findings and gaiji lists, sharing in_list and count_gaiji so that their counts agree,
// and both branch on FindingKind. Drawing book text for report.html also collects the gaiji used
// in a GaijiMarks, which must be complete before out_page_symbols writes the symbols at the end.
static const char* const KIND_LABELS[KEY_KIND_COUNT] = {"kana", "written form", "Latin",
                                                         "AUTOKANA kana"};

// Which gaiji a list of the report holds.
enum GaijiList { GAIJI_USED, GAIJI_UNUSED, GAIJI_WITHOUT_BITMAP };

// The lists do not overlap. A glyph with uses is in GAIJI_USED or, when its definition or its
// bitmap is lacking, in GAIJI_WITHOUT_BITMAP; one without uses is in GAIJI_UNUSED if defined, with
// or without a bitmap, and otherwise in no list.
static bool in_list(const GaijiGlyph* glyph, GaijiList list)
{
    switch (list) {
    case GAIJI_USED: return glyph->uses > 0 && glyph->defined && glyph->has_bitmap;
    case GAIJI_UNUSED: return glyph->uses == 0 && glyph->defined;
    case GAIJI_WITHOUT_BITMAP: return glyph->uses > 0 && !(glyph->defined && glyph->has_bitmap);
    }
    return false;
}

struct GaijiCount {
    long long glyphs;
    long long uses;
};

// Goes through all GAIJI_POINTS glyphs on each call and keeps nothing between calls. For
// GAIJI_UNUSED the sum of uses is 0 by the definition of the list.
static GaijiCount count_gaiji(const Preview* preview, GaijiList list)
{
    GaijiCount count = {0, 0};
    for (int i = 0; i < GAIJI_POINTS; i++) {
        const GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        if (in_list(glyph, list)) {
            count.glyphs++;
            count.uses += glyph->uses;
        }
    }
    return count;
}

// --- report.json -----------------------------------------------------------------

static void json_key(OutFile* out, const char* key)
{
    // The key is written as it stands, without escaping, so it must hold no quote, backslash or
    // control character. The names passed here are literals and KEY_KIND_NAMES.
    out_text(out, "\"");
    out_text(out, key);
    out_text(out, "\": ");
}

static void json_place(OutFile* out, const Place* place)
{
    out_text(out, "{\"heading\": ");
    out_js_string(out, place->heading);
    out_text(out, ", \"page\": ");
    // Page 0 stands for a page not known; null keeps a reader from taking it for a number.
    if (place->page > 0)
        out_number(out, place->page);
    else
        out_text(out, "null");
    out_text(out, ", \"id\": ");
    out_js_string(out, place->id);
    out_text(out, "}");
}

// The fields of one case of a finding, by the finding.
enum FindingKind { FINDING_UNRESOLVED, FINDING_UNDECODABLE, FINDING_UNUSED, FINDING_INVALID,
                   FINDING_HEADING, FINDING_CUT, FINDING_NO_TERM };

// Each case opens the object and leaves it open; the brace after the switch closes it. A new kind
// has to write its own "{" with its first field.
static void json_case(OutFile* out, FindingKind kind, const Example* example)
{
    switch (kind) {
    case FINDING_UNRESOLVED:
        out_text(out, "{\"target\": ");
        out_js_string(out, example->to);
        out_text(out, ", \"entry\": ");
        json_place(out, &example->place);
        break;
    case FINDING_UNDECODABLE:
        out_text(out, "{\"bytes\": ");
        out_js_string(out, example->what);
        out_text(out, ", \"entry\": ");
        json_place(out, &example->place);
        break;
    case FINDING_UNUSED:
        out_text(out, "{\"kind\": ");
        out_js_string(out, example->kind);
        out_text(out, ", \"body\": ");
        out_js_string(out, example->at);
        out_text(out, ", \"index\": ");
        out_js_string(out, example->to);
        out_text(out, ", \"key\": ");
        out_js_string(out, example->what);
        break;
    case FINDING_INVALID:
        out_text(out, "{\"kind\": ");
        out_js_string(out, example->kind);
        out_text(out, ", \"line\": ");
        out_js_string(out, example->what);
        break;
    case FINDING_HEADING:
        out_text(out, "{\"position\": ");
        out_js_string(out, example->at);
        out_text(out, ", \"heading\": ");
        out_js_string(out, example->what);
        out_text(out, ", \"entry_before\": ");
        // A place with an empty id is no entry, as with the text before the first one, so null is
        // written; html_place shows the heading of such a place instead.
        if (example->place.id[0] != '\0')
            json_place(out, &example->place);
        else
            out_text(out, "null");
        break;
    case FINDING_CUT:
        out_text(out, "{\"file\": ");
        out_js_string(out, example->to);
        out_text(out, ", \"position\": ");
        out_js_string(out, example->at);
        out_text(out, ", \"what\": ");
        out_js_string(out, example->what);
        break;
    case FINDING_NO_TERM:
        out_text(out, "{\"position\": ");
        out_js_string(out, example->at);
        break;
    }
    out_text(out, "}");
}

// "NAME": {"count": N, EXTRA "first": [...]}
static void json_finding(OutFile* out, const char* name, const Finding* finding, FindingKind kind,
                         const char* extra)
{
    // The comma comes first, so a finding must not be the first member of the object; write_json
    // begins with the title.
    out_text(out, ",\n");
    json_key(out, name);
    out_text(out, "{\"count\": ");
    out_number(out, finding->count);
    out_text(out, ", ");
    // extra goes between two members and is either empty or ends in a comma and a space, as
    // by_kind does in write_json.
    out_text(out, extra);
    out_text(out, "\"first\": [");
    // Only the kept cases are listed, EXAMPLE_LIMIT at most, while count covers all: 250 cases
    // give a count of 250 and 100 items.
    for (int i = 0; i < finding->kept; i++) {
        out_text(out, i > 0 ? ",\n  " : "\n  ");
        json_case(out, kind, &finding->items[i]);
    }
    out_text(out, "]}");
}

static void json_gaiji(OutFile* out, const Preview* preview, const char* name, GaijiList list)
{
    GaijiCount count = count_gaiji(preview, list);
    out_text(out, ",\n");
    json_key(out, name);
    out_text(out, "{\"count\": ");
    out_number(out, count.glyphs);
    // The uses of the unused gaiji are 0, so the member is left out there.
    if (list != GAIJI_UNUSED) {
        out_text(out, ", \"uses\": ");
        out_number(out, count.uses);
    }
    out_text(out, ", \"list\": [");
    // Glyphs outside the list are skipped, so the index cannot tell where a comma belongs; first
    // can.
    bool first = true;
    for (int i = 0; i < GAIJI_POINTS; i++) {
        const GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        if (!in_list(glyph, list))
            continue;
        char code[16];
        snprintf(code, sizeof code, "%04X", (unsigned)gaiji_point(i));
        out_text(out, first ? "\n  {\"code\": " : ",\n  {\"code\": ");
        first = false;
        out_js_string(out, code);
        out_text(out, ", \"ebcode\": ");
        out_js_string(out, glyph->ebcode);
        out_text(out, ", \"width\": ");
        // The width has a meaning only for a defined glyph; GAIJI_WITHOUT_BITMAP can also list
        // undefined ones, which get 0.
        out_number(out, glyph->defined ? glyph->width : 0);
        out_text(out, ", \"uses\": ");
        out_number(out, glyph->uses);
        out_text(out, ", \"first_entry\": ");
        // first is read only when the glyph has uses; without one there is no first entry to name.
        if (glyph->uses > 0)
            json_place(out, &glyph->first);
        else
            out_text(out, "null");
        // No comma is written between first_entry and the guess, so out_json_guess has to begin
        // with its own.
        if (glyph->defined)
            out_json_guess(out, glyph);
        out_text(out, "}");
    }
    out_text(out, "]}");
}

// The count of each kind of guess, and the user's map: null when there is
// none.
static void json_guesses(OutFile* out, const Preview* preview)
{
    out_text(out, ",\n\"gaiji_guesses\": {\"sure\": ");
    out_number(out, preview->guesses[GUESS_SURE]);
    out_text(out, ", \"unsure\": ");
    out_number(out, preview->guesses[GUESS_UNSURE]);
    out_text(out, ", \"unknown\": ");
    out_number(out, preview->guesses[GUESS_UNKNOWN]);
    out_text(out, preview->recognizer_found ? ", \"recognized\": true}" : ", \"recognized\": false}");
    out_text(out, ",\n\"gaiji_map\": ");
    // null says that there is no map; a map that names no gaiji of the book gives an object with 0
    // lines.
    if (!preview->user_map_found) {
        out_text(out, "null");
        return;
    }
    out_text(out, "{\"file\": ");
    out_js_string(out, USER_GAIJI_MAP);
    out_text(out, ", \"lines\": ");
    out_number(out, preview->user_map_lines);
    const Finding* errors = &preview->user_map_errors;
    out_text(out, ", \"malformed\": {\"count\": ");
    out_number(out, errors->count);
    out_text(out, ", \"first\": [");
    for (int i = 0; i < errors->kept; i++) {
        out_text(out, i > 0 ? ", {\"line\": " : "{\"line\": ");
        // The line number is kept as text in at and goes out without quotes, so it has to consist
        // of digits to be valid JSON.
        out_text(out, errors->items[i].at);
        out_text(out, ", \"text\": ");
        out_js_string(out, errors->items[i].what);
        out_text(out, "}");
    }
    out_text(out, "]}}");
}

// Why the body was not checked: in English for report.json and the
// summary, in Japanese for report.html (a clause that "ため" can follow)
// for report.html.
static void body_note(const Preview* preview, bool japanese, char* out, size_t size)
{
    // Indexed by BodyUnchecked, so the rows keep the order of that enum. The rows without %s leave
    // the file name passed to snprintf unused, which is allowed. print_summary calls this even
    // when the body was checked, so body_unchecked must hold a value of the enum then too.
    static const char* const NOTES[][2] = {
        {"%s cannot be read", u8"%s を読めない"},
        {"%s is not there", u8"%s がない"},
        {"no index data file (fkindex.dat, fhindex.dat, faindex.dat) is there",
         u8"インデックスのデータファイル（fkindex.dat、fhindex.dat、faindex.dat）がない"},
        {"out of memory", u8"メモリが足りない"},
    };
    snprintf(out, size, NOTES[preview->body_unchecked][japanese ? 1 : 0], preview->body_file);
}

// Whether any gaiji has a bitmap to recognize.
static bool has_bitmaps(const Preview* preview)
{
    for (int i = 0; i < GAIJI_POINTS; i++)
        if (preview->gaiji.glyphs[i].defined && preview->gaiji.glyphs[i].has_bitmap)
            return true;
    return false;
}

// Notes on what the report could not look at.
static void json_notes(OutFile* out, const Preview* preview)
{
    out_text(out, ",\n\"notes\": [");
    bool first = true;
    // This note can only be the first, so it needs no comma; each later one asks first. The log
    // being absent and its being unreadable are told apart, and at most one of the two is noted.
    if (!preview->log_found) {
        out_text(out, "\"dictbake.log is not there: no unused index entries or invalid lines\"");
        first = false;
    } else if (preview->log_unreadable) {
        out_text(out, "\"unused_index_entries, invalid_lines, cut_by_dictbake and "
                      "entries_without_term not checked: dictbake.log cannot be read\"");
        first = false;
    }
    if (preview->last_run_failed) {
        out_text(out, first ? "" : ", ");
        out_text(out, "\"the last run in dictbake.log failed: the outputs may be older\"");
        first = false;
    }
    if (!preview->body_checked) {
        char why[PLACE_TEXT_SIZE];
        body_note(preview, false, why, sizeof why);
        char note[PLACE_TEXT_SIZE * 2];
        snprintf(note, sizeof note, "headings_without_entry not checked: %s", why);
        out_text(out, first ? "" : ", ");
        // This note carries a file name, so it goes through out_js_string, which adds the quotes
        // and escapes; the notes that are literals hold their quotes already.
        out_js_string(out, note);
        first = false;
    }
    // Without a single bitmap there was nothing to recognize, and the absent data file is not
    // worth a note.
    if (!preview->recognizer_found && has_bitmaps(preview)) {
        out_text(out, first ? "" : ", ");
        out_text(out, "\"the gaiji were not recognized: the recognizer's glyphs.dat is not there\"");
        first = false;
    }
    static const char* const DUMP_NOTES[2] = {
        "\"book codes of the full-width gaiji from GaijiMap.xml: zgaiji.txt is not there\"",
        "\"book codes of the half-width gaiji from GaijiMap.xml: hgaiji.txt is not there\""};
    for (int s = 0; s < 2; s++) {
        // s is 0 for the full-width set and 1 for the half-width set. A set gets its note only
        // when its codes did not come from the dump and its number in the gaiji table is not 0.
        if (preview->dump_codes[s] || (s == 0 ? preview->gaiji.full_width : preview->gaiji.half_width) == 0)
            continue;
        out_text(out, first ? "" : ", ");
        out_text(out, DUMP_NOTES[s]);
        first = false;
    }
    out_text(out, "]");
}

// What the dumps left in the book: null without left-in-book.txt.
static void json_left_in_book(OutFile* out, const Preview* preview)
{
    out_text(out, ",\n\"left_in_book\": ");
    // null and a count of 0 differ: the first means that there is no left-in-book.txt, the second
    // that the file lists nothing.
    if (!preview->left_found) {
        out_text(out, "null");
        return;
    }
    out_text(out, "{\"count\": ");
    out_number(out, preview->left_count);
    out_text(out, ", \"items\": [");
    for (int i = 0; i < preview->left_count; i++) {
        const LeftItem* item = &preview->left[i];
        out_text(out, i > 0 ? ",\n  {\"what\": " : "\n  {\"what\": ");
        out_js_string(out, item->name);
        out_text(out, ", \"count\": ");
        out_number(out, item->count);
        out_text(out, ", \"unit\": ");
        out_js_string(out, item->unit);
        out_text(out, ", \"note\": ");
        out_js_string(out, item->note);
        out_text(out, "}");
    }
    out_text(out, "]}");
}

static int write_json(const Preview* preview, const char* path)
{
    OutFile out;
    if (out_create(&out, path) != 0)
        return -1;
    char html_file[PREVIEW_PATH_SIZE];
    plain_text(preview->html_path, strlen(preview->html_path), html_file, sizeof html_file);
    // The preview's files are the same on every system: "/" between names.
    for (char* p = html_file; *p != '\0'; p++)
        if (*p == PLATFORM_PATH_SEPARATOR)
            *p = '/';
    // The title is the one member without a comma before it; those after it, from the helper
    // functions too, each begin with their own.
    out_text(&out, "{\n\"title\": ");
    out_js_string(&out, preview->title);
    out_text(&out, ",\n\"html_file\": ");
    out_js_string(&out, html_file);
    out_text(&out, ",\n\"pages\": ");
    out_number(&out, preview->pages);
    out_text(&out, ",\n\"entries\": ");
    out_number(&out, preview->entries);
    out_text(&out, ",\n\"keys\": {");
    for (int k = 0; k < KEY_KIND_COUNT; k++) {
        out_text(&out, k > 0 ? ", " : "");
        json_key(&out, KEY_KIND_NAMES[k]);
        out_number(&out, preview->keys[k]);
    }
    out_text(&out, "},\n\"links\": ");
    out_number(&out, preview->links);
    json_finding(&out, "unresolved_links", &preview->unresolved_links, FINDING_UNRESOLVED, "");
    out_text(&out, ",\n\"gaiji_defined\": ");
    out_number(&out, preview->gaiji.defined);
    json_gaiji(&out, preview, "gaiji_used", GAIJI_USED);
    json_gaiji(&out, preview, "gaiji_unused", GAIJI_UNUSED);
    json_gaiji(&out, preview, "gaiji_without_bitmap", GAIJI_WITHOUT_BITMAP);
    json_guesses(&out, preview);
    json_finding(&out, "undecodable", &preview->undecodable, FINDING_UNDECODABLE, "");
    // The fixed text takes 32 bytes and three long long values at most 20 each, 92 in all, so 128
    // leaves room for the terminator.
    char by_kind[128];
    snprintf(by_kind, sizeof by_kind, "\"kana\": %lld, \"hyoki\": %lld, \"alpha\": %lld, ",
             preview->unused_by_kind[0], preview->unused_by_kind[1], preview->unused_by_kind[2]);
    // null instead of a count of 0 keeps "not checked" apart from "none found". All four findings
    // come from dictbake.log, so they are dropped together.
    if (preview->log_unreadable) {
        out_text(&out, ",\n\"unused_index_entries\": null,\n\"invalid_lines\": null,\n"
                       "\"cut_by_dictbake\": null,\n\"entries_without_term\": null");
    } else {
        json_finding(&out, "unused_index_entries", &preview->unused_index_entries, FINDING_UNUSED,
                     by_kind);
        json_finding(&out, "invalid_lines", &preview->invalid_lines, FINDING_INVALID, "");
        json_finding(&out, "cut_by_dictbake", &preview->cut_lines, FINDING_CUT, "");
        json_finding(&out, "entries_without_term", &preview->entries_without_term,
                     FINDING_NO_TERM, "");
    }
    if (preview->body_checked) {
        json_finding(&out, "headings_without_entry", &preview->headings_without_entry,
                     FINDING_HEADING, "");
    } else {
        out_text(&out, ",\n\"headings_without_entry\": null");
    }
    json_left_in_book(&out, preview);
    json_notes(&out, preview);
    out_text(&out, "\n}\n");
    // The results of the writes above are not looked at one by one; the return of out_close
    // decides whether the file counts as written.
    if (out_close(&out) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        return -1;
    }
    return 0;
}

// --- report.html -----------------------------------------------------------------

// How report.html draws the book's text: with the gaiji of the
// conversion, as the pages do, marking those it draws for the symbols at
// the end of the report.
struct BookText {
    const GaijiTable* gaiji;
    GaijiMarks* marks;
};

// A link to an entry, named by its heading: straight to its page when
// known, else by id (preview.js finds the page).
static void html_place(OutFile* out, const BookText* book, const Place* place)
{
    // No id, no link: the heading is drawn without an anchor, and the fixed English heading of the
    // lead-in is replaced by its Japanese name.
    if (place->id[0] == '\0') {
        bool lead_in = strcmp(place->heading, LEAD_IN_HEADING) == 0;
        out_book_text(out, book->gaiji, book->marks, lead_in ? u8"（前付け）" : place->heading);
        return;
    }
    out_text(out, "<a class=\"link\" href=\"");
    // With page 3 and an id X the link is p0003.html#X; with page 0 it is #X alone.
    if (place->page > 0) {
        char name[32];
        page_file_name(name, sizeof name, place->page);
        out_text(out, name);
    }
    out_text(out, "#");
    out_html_text(out, place->id);
    out_text(out, "\">");
    // An entry without a heading would leave a link with nothing to click, so its id is shown.
    out_book_text(out, book->gaiji, book->marks, place->heading[0] != '\0' ? place->heading : place->id);
    out_text(out, "</a>");
}

static void html_cell(OutFile* out, const char* text)
{
    out_text(out, "<td>");
    out_html_text(out, text);
    out_text(out, "</td>");
}

// The names of report.json that a cell shows ("kana index", "kana key,
// converted line"), each in Japanese; a word of no name is kept.
static void html_names_cell(OutFile* out, const char* text)
{
    static const char* const NAMES[][2] = {
        {"converted heading", u8"変換後の見出し"},
        {"converted line", u8"変換後の行"},
        {"link text", u8"リンク文字列"},
        {"kana", u8"かな"},
        {"hyoki", u8"表記"},
        {"alpha", u8"英字"},
        {"unknown", u8"不明な"},
        {"index", u8"インデックス"},
        {"heading", u8"見出し"},
        {"key", u8"キー"},
        {"line", u8"行"},
    };
    out_text(out, "<td>");
    // Each turn takes a comma, or one name or word with the space after it. "kana key, converted
    // line" goes kana, key, comma with its space, converted line, and comes out as かなキー、変換後の行.
    for (const char* p = text; *p != '\0';) {
        if (*p == ',') {
            out_text(out, u8"、");
            p += p[1] == ' ' ? 2 : 1;
            continue;
        }
        // The span reaches to the next comma, not to the next space, so that a name of two words
        // such as "converted line" can match.
        size_t word = strcspn(p, ",");
        const char* label = NULL;
        for (const auto& name : NAMES) {
            size_t length = strlen(name[0]);
            // The character after the match must end a word: "key" is found at the start of "key,
            // line" but not of "keys". The length test rejects names longer than what is left
            // before the comma.
            if (length <= word && strncmp(p, name[0], length) == 0 &&
                (p[length] == '\0' || p[length] == ' ' || p[length] == ',')) {
                label = name[1];
                word = length;
                break;
            }
        }
        // A word that is no name is cut at the space, so the words after it are looked up too. If
        // p is already at a space, word is 0 and the step over the space still moves the loop on.
        if (label == NULL) {
            word = strcspn(p, " ,");
            out_html(out, p, word);
        } else {
            out_text(out, label);
        }
        p += word;
        if (*p == ' ') {
            if (label == NULL)
                out_char(out, ' ');  // Japanese names join without one
            p++;
        }
    }
    out_text(out, "</td>");
}

// A cell of the book's text (a key, a heading, a line): unlike codes and
// positions, it may break anywhere to fit a narrow screen.
static void html_text_cell(OutFile* out, const BookText* book, const char* text)
{
    out_text(out, "<td class=\"text\">");
    out_book_text(out, book->gaiji, book->marks, text);
    out_text(out, "</td>");
}

// A section's head: its title, its count (NOT_CHECKED: none) and a note.
enum { NOT_CHECKED = -1 };
// note is tested by its first character, so it must be a string, empty for none, and not NULL.
// Title and note are escaped; markup in them would show as text.
static void html_section(OutFile* out, const char* title, long long count, const char* note)
{
    out_text(out, "<h2>");
    out_html_text(out, title);
    out_text(out, " <span class=\"count\">");
    if (count == NOT_CHECKED)
        out_text(out, u8"未確認");
    else
        out_number(out, count);
    out_text(out, "</span></h2>\n");
    if (note[0] != '\0') {
        out_text(out, "<p class=\"note\">");
        out_html_text(out, note);
        out_text(out, "</p>\n");
    }
}

static void html_finding(OutFile* out, const BookText* book, const char* title,
                         const Finding* finding, FindingKind kind, const char* note)
{
    html_section(out, title, finding->count, note);
    // The head is written already, so a finding without cases still appears, with its count and
    // note but without an empty table.
    if (finding->kept == 0)
        return;
    // Indexed by FindingKind, so the rows follow the order of that enum, and a new kind needs a
    // row here as well as cases in the switch below and in json_case.
    static const char* const HEADS[] = {
        u8"<tr><th>行き先</th><th>リンクのある項目</th></tr>",
        u8"<tr><th>バイト</th><th>項目</th></tr>",
        u8"<tr><th>種類</th><th>本文の位置</th><th>インデックスの位置</th><th>キー</th></tr>",
        u8"<tr><th>種類</th><th>行</th></tr>",
        u8"<tr><th>位置</th><th>見出し</th><th>入った項目</th></tr>",
        u8"<tr><th>ファイル</th><th>位置</th><th>切り詰めたもの</th></tr>",
        u8"<tr><th>位置</th></tr>",
    };
    out_text(out, "<table class=\"finding\">\n");
    out_text(out, HEADS[kind]);
    out_text(out, "\n");
    for (int i = 0; i < finding->kept; i++) {
        const Example* example = &finding->items[i];
        out_text(out, "<tr>");
        switch (kind) {
        case FINDING_UNRESOLVED: html_cell(out, example->to); break;
        case FINDING_UNDECODABLE: html_cell(out, example->what); break;
        case FINDING_UNUSED:
            html_names_cell(out, example->kind);
            html_cell(out, example->at);
            html_cell(out, example->to);
            html_text_cell(out, book, example->what);
            break;
        case FINDING_INVALID:
            html_names_cell(out, example->kind);
            html_text_cell(out, book, example->what);
            break;
        case FINDING_HEADING:
            html_cell(out, example->at);
            html_text_cell(out, book, example->what);
            break;
        case FINDING_CUT:
            html_cell(out, example->to);
            html_cell(out, example->at);
            html_names_cell(out, example->what);
            break;
        case FINDING_NO_TERM: html_cell(out, example->at); break;
        }
        // These three kinds end in a cell with the entry, the last column of their heads.
        // FINDING_HEADING so has three cells: the position and heading from the switch, and the
        // place from here.
        if (kind == FINDING_UNRESOLVED || kind == FINDING_UNDECODABLE || kind == FINDING_HEADING) {
            out_text(out, "<td class=\"text\">");
            html_place(out, book, &example->place);
            out_text(out, "</td>");
        }
        out_text(out, "</tr>\n");
    }
    out_text(out, "</table>\n");
    // Shown only when cases were left out: with 250 counted and 100 kept, the line says that the
    // first 100 are given.
    if (finding->count > finding->kept) {
        out_text(out, u8"<p class=\"note\">はじめの");
        out_number(out, finding->kept);
        out_text(out, u8"件だけを示します。</p>\n");
    }
}

static void html_gaiji(OutFile* out, const BookText* book, const Preview* preview,
                       const char* title, GaijiList list)
{
    GaijiCount count = count_gaiji(preview, list);
    html_section(out, title, count.glyphs, "");
    if (count.glyphs == 0)
        return;
    out_text(out, u8"<table class=\"finding\">\n<tr><th>外字</th><th>コード</th><th>EBコード</th>"
                  u8"<th>使用数</th><th>最初の項目</th></tr>\n");
    for (int i = 0; i < GAIJI_POINTS; i++) {
        uint32_t point = gaiji_point(i);
        const GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        if (!in_list(glyph, list))
            continue;
        char character[8];
        // utf8_encode gives the number of bytes written, which is where the terminator goes.
        character[utf8_encode(point, character)] = '\0';
        out_text(out, "<tr><td>");
        // Drawn through out_book_text, not as a bare character, so that the gaiji is marked for
        // the symbols written at the end of the page.
        out_book_text(out, book->gaiji, book->marks, character);
        char code[16];
        snprintf(code, sizeof code, "U+%04X", (unsigned)point);
        out_text(out, "</td>");
        html_cell(out, code);
        html_cell(out, glyph->ebcode);
        out_text(out, "<td>");
        out_number(out, glyph->uses);
        out_text(out, "</td><td class=\"text\">");
        if (glyph->uses > 0)
            html_place(out, book, &glyph->first);
        out_text(out, "</td></tr>\n");
    }
    out_text(out, "</table>\n");
}

// The gaiji sheet: sheet.js draws it from guesses.js and gaiji.js.
static void html_sheet(OutFile* out, const Preview* preview)
{
    long long bitmaps = 0;
    // The same condition as in write_guesses_data, so the count in the head equals the number of
    // entries in guesses.js. Each true adds 1.
    for (int i = 0; i < GAIJI_POINTS; i++)
        bitmaps += preview->gaiji.glyphs[i].defined && preview->gaiji.glyphs[i].has_bitmap;
    // The absent recognizer data is mentioned only if there is a bitmap it could have read;
    // otherwise the usual note is given.
    const char* note =
        preview->recognizer_found || bitmaps == 0
            ? u8"ビットマップを大きく描き、右に読みの候補をこの端末のフォントで示します。読みの確かで"
              u8"ないものが先です。候補を選ぶか、ほかの字を入れると、その読みの gaiji.map が保存で"
              u8"きます。dictbake.ini のそばに置くと、次のプレビューからその読みを使います。"
            : u8"外字の読みのデータ glyphs.dat がないため、候補はありません。読みを入れると、その"
              u8"読みの gaiji.map が保存できます。";
    html_section(out, u8"外字の読み", bitmaps, note);
    if (bitmaps == 0)
        return;
    out_text(out, u8"<div id=\"gaiji-sheet\" class=\"sheet\"><noscript>この表を示すには JavaScript "
                  u8"が要ります。</noscript></div>\n");
}

// guesses.js: every gaiji that has a bitmap with its guess, for the sheet
//   var PREVIEW_GUESSES = [{"code": "E000", "width": 16, "uses": 1,
//     "first_entry": ENTRY, "from_map": false, GUESS}, ...];
// (GUESS as gaiji_guesses.h writes it).
static int write_guesses_data(const Preview* preview, const char* path)
{
    OutFile out;
    if (out_create(&out, path) != 0)
        return -1;
    out_text(&out, "// Every gaiji that has a bitmap, with its guess, for the sheet of the report.\n"
                   "var PREVIEW_GUESSES = [");
    bool first = true;
    for (int i = 0; i < GAIJI_POINTS; i++) {
        const GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        // Unused gaiji are included, since uses is not asked here; their first_entry becomes null.
        if (!glyph->defined || !glyph->has_bitmap)
            continue;
        char code[16];
        snprintf(code, sizeof code, "%04X", (unsigned)gaiji_point(i));
        out_text(&out, first ? "\n{\"code\": " : ",\n{\"code\": ");
        first = false;
        out_js_string(&out, code);
        out_text(&out, ", \"width\": ");
        out_number(&out, glyph->width);
        out_text(&out, ", \"uses\": ");
        out_number(&out, glyph->uses);
        out_text(&out, ", \"first_entry\": ");
        if (glyph->uses > 0)
            json_place(&out, &glyph->first);
        else
            out_text(&out, "null");
        out_text(&out, glyph->from_map ? ", \"from_map\": true" : ", \"from_map\": false");
        out_json_guess(&out, glyph);
        out_text(&out, "}");
    }
    out_text(&out, "\n];\n");
    if (out_close(&out) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        return -1;
    }
    return 0;
}

static void html_left_in_book(OutFile* out, const Preview* preview)
{
    // Without the file nothing is known, so this section is written with no count at all;
    // html_section would put a number or 未確認 beside the title.
    if (!preview->left_found) {
        out_text(out, u8"<h2>本に残ったもの</h2>\n<p class=\"note\">dictbake-dump がダンプのそばに"
                      u8"書く left-in-book.txt がありません。</p>\n");
        return;
    }
    html_section(out, u8"本に残ったもの", preview->left_count,
                 u8"dictbake-dump の left-in-book.txt から。本にあってもダンプが運べないもの、"
                 u8"つまり変換した本にないもの。");
    if (preview->left_count == 0)
        return;
    out_text(out, u8"<table class=\"finding\">\n<tr><th>もの</th><th>数</th><th>注</th></tr>\n");
    for (int i = 0; i < preview->left_count; i++) {
        const LeftItem* item = &preview->left[i];
        // The number takes 20 characters at most; with the space and the terminator that stays
        // within the 32 bytes beyond the unit.
        char count[LEFT_UNIT_SIZE + 32];
        snprintf(count, sizeof count, "%lld %s", item->count, item->unit);
        out_text(out, "<tr>");
        html_cell(out, item->name);
        html_cell(out, count);
        html_cell(out, item->note);
        out_text(out, "</tr>\n");
    }
    out_text(out, "</table>\n");
}

static int write_html_report(Preview* preview, const char* path)
{
    OutFile out;
    if (out_create(&out, path) != 0)
        return -1;
    out_page_head(&out, preview, u8"レポート");
    // out_page_head leaves its nav element open for the page to close; this page adds no links of
    // its own and closes it at once.
    out_text(&out, u8"</nav>\n<main class=\"report\">\n<h1>レポート</h1>\n<table class=\"counts\">\n");
    // The value is a long long so that the int counts among them, such as pages, widen without
    // loss inside the braces.
    const struct {
        const char* label;
        long long value;
    } counts[] = {
        {u8"項目", preview->entries},
        {u8"ページ", preview->pages},
        {u8"かなキー", preview->keys[KEY_KANA]},
        {u8"表記キー", preview->keys[KEY_HYOKI]},
        {u8"英字キー", preview->keys[KEY_ALPHA]},
        {u8"AUTOKANA が加えたかなキー", preview->keys[KEY_AUTOKANA]},
        {u8"リンク", preview->links},
        {u8"定義された外字", preview->gaiji.defined},
        {u8"読みの確かな外字", preview->guesses[GUESS_SURE]},
        {u8"読みの確かでない外字", preview->guesses[GUESS_UNSURE]},
        {u8"読みのない外字", preview->guesses[GUESS_UNKNOWN]},
    };
    for (const auto& count : counts) {
        out_text(&out, "<tr><th>");
        out_html_text(&out, count.label);
        out_text(&out, "</th><td>");
        out_number(&out, count.value);
        out_text(&out, "</td></tr>\n");
    }
    out_text(&out, "</table>\n");
    GaijiMarks marks;
    // Cleared before the first text is drawn; the marks then gather over the sections of the page
    // below.
    memset(&marks, 0, sizeof marks);
    BookText book = {&preview->gaiji, &marks};
    html_finding(&out, &book, u8"行き先のないリンク", &preview->unresolved_links, FINDING_UNRESOLVED,
                 u8"行き先が本のどの項目でもアンカーでもないリンク。");
    html_gaiji(&out, &book, preview, u8"使われた外字", GAIJI_USED);
    html_gaiji(&out, &book, preview, u8"使われなかった外字", GAIJI_UNUSED);
    html_gaiji(&out, &book, preview, u8"ビットマップのない外字", GAIJI_WITHOUT_BITMAP);
    html_sheet(&out, preview);
    html_finding(&out, &book, u8"読めない文字", &preview->undecodable, FINDING_UNDECODABLE,
                 u8"ページでは � で示します。");
    const char* log_note = preview->log_found ? u8"dictbake.log の最後の実行から。"
                                              : u8"dictbake.log がありません。";
    // The sections keep their titles but show no number, since a 0 would read as nothing found.
    // report.json writes null for the same four findings.
    if (preview->log_unreadable) {
        const char* note = u8"dictbake.log を読めないため、確かめていません。";
        html_section(&out, u8"使われないインデックス項目", NOT_CHECKED, note);
        html_section(&out, u8"不正な行", NOT_CHECKED, note);
        html_section(&out, u8"dictbake が切り詰めたもの", NOT_CHECKED, note);
        html_section(&out, u8"見出しのない項目", NOT_CHECKED, note);
    } else {
        html_finding(&out, &book, u8"使われないインデックス項目", &preview->unused_index_entries,
                     FINDING_UNUSED, log_note);
        html_finding(&out, &book, u8"不正な行", &preview->invalid_lines, FINDING_INVALID, log_note);
        // With no log, this section and the one for entries without a term take log_note, which
        // then says that the file is not there, instead of their longer explanation.
        html_finding(&out, &book, u8"dictbake が切り詰めたもの", &preview->cut_lines, FINDING_CUT,
                     preview->log_found
                         ? u8"dictbake.log の最後の実行から。ダンプの行のうち、上限を超えたため "
                           u8"dictbake が切り詰めたもの（docs/limits.md）。それぞれの終わりは本に"
                           u8"入っていません。"
                         : log_note);
        html_finding(&out, &book, u8"見出しのない項目", &preview->entries_without_term, FINDING_NO_TERM,
                     preview->log_found
                         ? u8"dictbake.log の最後の実行から。インデックス項目が指す本文の行のうち、"
                           u8"見出しが256バイトを超えるもの。そのキーと本文は前の項目に入りました。"
                         : log_note);
    }
    if (preview->body_checked) {
        html_finding(&out, &book, u8"インデックス項目のない見出し", &preview->headings_without_entry,
                     FINDING_HEADING,
                     u8"見出しを始める本文の行のうち、どのインデックス項目からも指されないもの。"
                     u8"その本文は前の項目に入りました。");
    } else {
        char why[PLACE_TEXT_SIZE];
        body_note(preview, true, why, sizeof why);
        char note[PLACE_TEXT_SIZE * 2];
        snprintf(note, sizeof note, u8"%sため、確かめていません。", why);
        html_section(&out, u8"インデックス項目のない見出し", NOT_CHECKED, note);
    }
    html_left_in_book(&out, preview);
    // Has to follow the last call that draws book text, or a gaiji marked later would have no
    // symbol. html_left_in_book uses plain cells and marks nothing.
    out_page_symbols(&out, &preview->gaiji, &marks);
    // Plain script elements run in the order written: pages.js before preview.js, and gaiji.js and
    // guesses.js before sheet.js, which draws from them. They stand after the content, so the div
    // of the sheet exists by the time sheet.js runs.
    out_text(&out, "</main>\n<script src=\"pages.js\"></script>\n<script src=\"preview.js\"></script>\n"
                   "<script src=\"gaiji.js\"></script>\n<script src=\"guesses.js\"></script>\n"
                   "<script src=\"sheet.js\"></script>\n</body>\n</html>\n");
    if (out_close(&out) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        return -1;
    }
    return 0;
}

int write_report(Preview* preview)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "report.json");
    // A failure ends the work here: guesses.js and report.html are then not written by this call.
    if (write_json(preview, path) != 0)
        return -1;
    preview_path(path, sizeof path, "guesses.js");
    if (write_guesses_data(preview, path) != 0)
        return -1;
    preview_path(path, sizeof path, "report.html");
    return write_html_report(preview, path);
}

// The summary as it is put together before it goes to the console.
struct SummaryText {
    char bytes[PLACE_TEXT_SIZE * 3 + PREVIEW_PATH_SIZE + 1024];  // title, note, path, counts
    size_t used;
};

static void summary_add(SummaryText* text, const char* format, ...)
{
    // used stays below the size of bytes, so room is at least 1 and vsnprintf can always place its
    // terminator.
    size_t room = sizeof text->bytes - text->used;
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text->bytes + text->used, room, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text would need. With room 10 and a text of 15, only
    // 9 bytes were written, so used grows by 9 and points at the terminator; later calls then add
    // nothing. An error, below 0, adds nothing either.
    if (length > 0)
        text->used += (size_t)length < room ? (size_t)length : room - 1;
}

void print_summary(const Preview* preview, const char* index_path)
{
    SummaryText text;
    text.used = 0;
    summary_add(&text, "%s\n", preview->title);
    summary_add(&text, "  entries %lld on %d page%s\n", preview->entries, preview->pages,
                preview->pages == 1 ? "" : "s");
    summary_add(&text, "  keys:");
    // The first name follows the colon without a comma, as in "keys: kana 5, written form 3".
    for (int k = 0; k < KEY_KIND_COUNT; k++)
        summary_add(&text, "%s %s %lld", k > 0 ? "," : "", KIND_LABELS[k], preview->keys[k]);
    summary_add(&text, "\n  links %lld, %lld resolve nowhere\n", preview->links,
                preview->unresolved_links.count);
    summary_add(&text, "  gaiji %d defined, %lld used, %lld never used, %lld used without a bitmap\n",
                preview->gaiji.defined, count_gaiji(preview, GAIJI_USED).glyphs,
                count_gaiji(preview, GAIJI_UNUSED).glyphs,
                count_gaiji(preview, GAIJI_WITHOUT_BITMAP).glyphs);
    summary_add(&text, "  gaiji guesses: %lld sure, %lld not sure, %lld unknown", preview->guesses[GUESS_SURE],
                preview->guesses[GUESS_UNSURE], preview->guesses[GUESS_UNKNOWN]);
    if (preview->user_map_found)
        summary_add(&text, " (%lld named by %s)", preview->user_map_lines, USER_GAIJI_MAP);
    summary_add(&text, "\n");
    summary_add(&text, "  characters that could not be decoded: %lld\n", preview->undecodable.count);
    // Asked before log_found, because a log that is there may still be unreadable, and its counts
    // are then not to be shown.
    if (preview->log_unreadable)
        summary_add(&text, "  dictbake.log: not checked (it cannot be read)\n");
    else if (preview->log_found)
        summary_add(&text,
                    "  dictbake.log: %lld unused index entries, %lld invalid lines, %lld cut by "
                    "dictbake, %lld entries without a term%s\n",
                    preview->unused_index_entries.count, preview->invalid_lines.count,
                    preview->cut_lines.count, preview->entries_without_term.count,
                    preview->last_run_failed ? " (its last run failed)" : "");
    else
        summary_add(&text, "  dictbake.log is not there\n");
    char why[PLACE_TEXT_SIZE];
    body_note(preview, false, why, sizeof why);
    if (preview->body_checked)
        summary_add(&text, "  headings without an index entry: %lld\n",
                    preview->headings_without_entry.count);
    else
        summary_add(&text, "  headings without an index entry: not checked (%s)\n", why);
    summary_add(&text, "Preview: %s\n", index_path);
    // The text goes out in one call and by its length, without the terminator.
    platform_write_utf8(text.bytes, text.used);
}
