// report.json, report.html and the summary; see report.h for the format.
#include "preview/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "preview/book_html.h"
#include "preview/page_writer.h"

static const char* const KIND_LABELS[KEY_KIND_COUNT] = {"kana", "written form", "Latin",
                                                         "AUTOKANA kana"};

// Which gaiji a list of the report holds.
enum GaijiList { GAIJI_USED, GAIJI_UNUSED, GAIJI_WITHOUT_BITMAP };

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
    out_text(out, "\"");
    out_text(out, key);
    out_text(out, "\": ");
}

static void json_place(OutFile* out, const Place* place)
{
    out_text(out, "{\"heading\": ");
    out_js_string(out, place->heading);
    out_text(out, ", \"page\": ");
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
    out_text(out, ",\n");
    json_key(out, name);
    out_text(out, "{\"count\": ");
    out_number(out, finding->count);
    out_text(out, ", ");
    out_text(out, extra);
    out_text(out, "\"first\": [");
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
    if (list != GAIJI_UNUSED) {
        out_text(out, ", \"uses\": ");
        out_number(out, count.uses);
    }
    out_text(out, ", \"list\": [");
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
        out_number(out, glyph->defined ? glyph->width : 0);
        out_text(out, ", \"uses\": ");
        out_number(out, glyph->uses);
        out_text(out, ", \"first_entry\": ");
        if (glyph->uses > 0)
            json_place(out, &glyph->first);
        else
            out_text(out, "null");
        out_text(out, "}");
    }
    out_text(out, "]}");
}

// Notes on what the report could not look at.
static void json_notes(OutFile* out, const Preview* preview)
{
    out_text(out, ",\n\"notes\": [");
    bool first = true;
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
        char note[PLACE_TEXT_SIZE * 2];
        snprintf(note, sizeof note, "headings_without_entry not checked: %s", preview->body_note);
        out_text(out, first ? "" : ", ");
        out_js_string(out, note);
    }
    out_text(out, "]");
}

// What the dumps left in the book: null without left-in-book.txt.
static void json_left_in_book(OutFile* out, const Preview* preview)
{
    out_text(out, ",\n\"left_in_book\": ");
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
    json_finding(&out, "undecodable", &preview->undecodable, FINDING_UNDECODABLE, "");
    char by_kind[128];
    snprintf(by_kind, sizeof by_kind, "\"kana\": %lld, \"hyoki\": %lld, \"alpha\": %lld, ",
             preview->unused_by_kind[0], preview->unused_by_kind[1], preview->unused_by_kind[2]);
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
    if (out_close(&out) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", path);
        return -1;
    }
    return 0;
}

// --- report.html -----------------------------------------------------------------

// A link to an entry: straight to its page when known, else by id
// (preview.js finds the page).
static void html_place(OutFile* out, const Place* place)
{
    if (place->id[0] == '\0') {
        out_html_text(out, place->heading);
        return;
    }
    out_text(out, "<a class=\"link\" href=\"");
    if (place->page > 0) {
        char name[32];
        page_file_name(name, sizeof name, place->page);
        out_text(out, name);
    }
    out_text(out, "#");
    out_html_text(out, place->id);
    out_text(out, "\">");
    out_html_text(out, place->heading[0] != '\0' ? place->heading : place->id);
    out_text(out, "</a>");
}

static void html_cell(OutFile* out, const char* text)
{
    out_text(out, "<td>");
    out_html_text(out, text);
    out_text(out, "</td>");
}

// A cell of the book's text (a key, a heading, a line): unlike codes and
// positions, it may break anywhere to fit a narrow screen.
static void html_text_cell(OutFile* out, const char* text)
{
    out_text(out, "<td class=\"text\">");
    out_html_text(out, text);
    out_text(out, "</td>");
}

// A section's head: its title, its count (NOT_CHECKED: none) and a note.
enum { NOT_CHECKED = -1 };
static void html_section(OutFile* out, const char* title, long long count, const char* note)
{
    out_text(out, "<h2>");
    out_html_text(out, title);
    out_text(out, " <span class=\"count\">");
    if (count == NOT_CHECKED)
        out_text(out, "not checked");
    else
        out_number(out, count);
    out_text(out, "</span></h2>\n");
    if (note[0] != '\0') {
        out_text(out, "<p class=\"note\">");
        out_html_text(out, note);
        out_text(out, "</p>\n");
    }
}

static void html_finding(OutFile* out, const char* title, const Finding* finding, FindingKind kind,
                         const char* note)
{
    html_section(out, title, finding->count, note);
    if (finding->kept == 0)
        return;
    static const char* const HEADS[] = {
        "<tr><th>target</th><th>link in</th></tr>",
        "<tr><th>bytes</th><th>in</th></tr>",
        "<tr><th>kind</th><th>body</th><th>index</th><th>key</th></tr>",
        "<tr><th>kind</th><th>line</th></tr>",
        "<tr><th>position</th><th>heading</th><th>went into</th></tr>",
        "<tr><th>file</th><th>position</th><th>what was cut</th></tr>",
        "<tr><th>position</th></tr>",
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
            html_cell(out, example->kind);
            html_cell(out, example->at);
            html_cell(out, example->to);
            html_text_cell(out, example->what);
            break;
        case FINDING_INVALID:
            html_cell(out, example->kind);
            html_text_cell(out, example->what);
            break;
        case FINDING_HEADING:
            html_cell(out, example->at);
            html_text_cell(out, example->what);
            break;
        case FINDING_CUT:
            html_cell(out, example->to);
            html_cell(out, example->at);
            html_cell(out, example->what);
            break;
        case FINDING_NO_TERM: html_cell(out, example->at); break;
        }
        if (kind == FINDING_UNRESOLVED || kind == FINDING_UNDECODABLE || kind == FINDING_HEADING) {
            out_text(out, "<td class=\"text\">");
            html_place(out, &example->place);
            out_text(out, "</td>");
        }
        out_text(out, "</tr>\n");
    }
    out_text(out, "</table>\n");
    if (finding->count > finding->kept)
        out_text(out, "<p class=\"note\">The first cases only.</p>\n");
}

static void html_gaiji(OutFile* out, Preview* preview, const char* title, GaijiList list,
                       GaijiMarks* marks)
{
    GaijiCount count = count_gaiji(preview, list);
    html_section(out, title, count.glyphs, "");
    if (count.glyphs == 0)
        return;
    out_text(out, "<table class=\"finding\">\n<tr><th>gaiji</th><th>code</th><th>ebcode</th>"
                  "<th>uses</th><th>first in</th></tr>\n");
    for (int i = 0; i < GAIJI_POINTS; i++) {
        uint32_t point = gaiji_point(i);
        GaijiGlyph* glyph = &preview->gaiji.glyphs[i];
        if (!in_list(glyph, list))
            continue;
        out_text(out, "<tr><td>");
        if (glyph->defined && glyph->has_bitmap) {
            out_gaiji_use(out, glyph);
            marks->drawn[i] = true;
        } else {
            out_text(out, "<span class=\"gaiji missing\">\xE3\x80\x93</span>");
        }
        char code[16];
        snprintf(code, sizeof code, "U+%04X", (unsigned)point);
        out_text(out, "</td>");
        html_cell(out, code);
        html_cell(out, glyph->ebcode);
        out_text(out, "<td>");
        out_number(out, glyph->uses);
        out_text(out, "</td><td class=\"text\">");
        if (glyph->uses > 0)
            html_place(out, &glyph->first);
        out_text(out, "</td></tr>\n");
    }
    out_text(out, "</table>\n");
}

static void html_left_in_book(OutFile* out, const Preview* preview)
{
    if (!preview->left_found) {
        out_text(out, "<h2>Left in the book</h2>\n<p class=\"note\">left-in-book.txt, which "
                      "dictbake-dump writes beside its dumps, is not there.</p>\n");
        return;
    }
    html_section(out, "Left in the book", preview->left_count,
                 "From left-in-book.txt of dictbake-dump: what the book holds that the dumps "
                 "cannot carry, and so the converted book lacks.");
    if (preview->left_count == 0)
        return;
    out_text(out, "<table class=\"finding\">\n<tr><th>what</th><th>count</th><th>note</th></tr>\n");
    for (int i = 0; i < preview->left_count; i++) {
        const LeftItem* item = &preview->left[i];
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
    out_page_head(&out, preview, "report");
    out_text(&out, "</nav>\n<main class=\"report\">\n<h1>Report</h1>\n<table class=\"counts\">\n");
    const struct {
        const char* label;
        long long value;
    } counts[] = {
        {"entries", preview->entries},
        {"pages", preview->pages},
        {"kana keys", preview->keys[KEY_KANA]},
        {"written-form keys", preview->keys[KEY_HYOKI]},
        {"Latin keys", preview->keys[KEY_ALPHA]},
        {"kana keys added by AUTOKANA", preview->keys[KEY_AUTOKANA]},
        {"links", preview->links},
        {"gaiji defined", preview->gaiji.defined},
    };
    for (const auto& count : counts) {
        out_text(&out, "<tr><th>");
        out_html_text(&out, count.label);
        out_text(&out, "</th><td>");
        out_number(&out, count.value);
        out_text(&out, "</td></tr>\n");
    }
    out_text(&out, "</table>\n");
    html_finding(&out, "Links that resolve nowhere", &preview->unresolved_links, FINDING_UNRESOLVED,
                 "Links whose target is no entry and no anchor of the book.");
    GaijiMarks marks;
    memset(&marks, 0, sizeof marks);
    html_gaiji(&out, preview, "Gaiji used", GAIJI_USED, &marks);
    html_gaiji(&out, preview, "Gaiji never used", GAIJI_UNUSED, &marks);
    html_gaiji(&out, preview, "Gaiji used without a bitmap", GAIJI_WITHOUT_BITMAP, &marks);
    html_finding(&out, "Characters that could not be decoded", &preview->undecodable,
                 FINDING_UNDECODABLE, "Shown as \xEF\xBF\xBD in the pages.");
    const char* log_note = preview->log_found ? "From the last run in dictbake.log."
                                              : "dictbake.log is not there.";
    if (preview->log_unreadable) {
        const char* note = "Not checked: dictbake.log cannot be read.";
        html_section(&out, "Unused index entries", NOT_CHECKED, note);
        html_section(&out, "Invalid lines", NOT_CHECKED, note);
        html_section(&out, "Cut by dictbake", NOT_CHECKED, note);
        html_section(&out, "Entries without a term", NOT_CHECKED, note);
    } else {
        html_finding(&out, "Unused index entries", &preview->unused_index_entries,
                     FINDING_UNUSED, log_note);
        html_finding(&out, "Invalid lines", &preview->invalid_lines, FINDING_INVALID, log_note);
        html_finding(&out, "Cut by dictbake", &preview->cut_lines, FINDING_CUT,
                     preview->log_found
                         ? "From the last run in dictbake.log: lines of the dumps that "
                           "dictbake cut where they passed a limit (docs/limits.md); "
                           "the end of each is not in the book."
                         : log_note);
        html_finding(&out, "Entries without a term", &preview->entries_without_term,
                     FINDING_NO_TERM,
                     preview->log_found
                         ? "From the last run in dictbake.log: body lines that index "
                           "entries point at whose heading passes 256 bytes; their keys "
                           "and text went into the entry before."
                         : log_note);
    }
    if (preview->body_checked) {
        html_finding(&out, "Headings without an index entry", &preview->headings_without_entry,
                     FINDING_HEADING,
                     "Body lines that begin a heading that no index entry points at: their text "
                     "went into the entry before.");
    } else {
        char note[PLACE_TEXT_SIZE * 2];
        snprintf(note, sizeof note, "Not checked: %s.", preview->body_note);
        html_section(&out, "Headings without an index entry", NOT_CHECKED, note);
    }
    html_left_in_book(&out, preview);
    out_page_symbols(&out, &preview->gaiji, &marks);
    out_text(&out, "</main>\n<script src=\"pages.js\"></script>\n<script src=\"preview.js\"></script>\n"
                   "</body>\n</html>\n");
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
    if (write_json(preview, path) != 0)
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
    size_t room = sizeof text->bytes - text->used;
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text->bytes + text->used, room, format, args);
    va_end(args);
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
    for (int k = 0; k < KEY_KIND_COUNT; k++)
        summary_add(&text, "%s %s %lld", k > 0 ? "," : "", KIND_LABELS[k], preview->keys[k]);
    summary_add(&text, "\n  links %lld, %lld resolve nowhere\n", preview->links,
                preview->unresolved_links.count);
    summary_add(&text, "  gaiji %d defined, %lld used, %lld never used, %lld used without a bitmap\n",
                preview->gaiji.defined, count_gaiji(preview, GAIJI_USED).glyphs,
                count_gaiji(preview, GAIJI_UNUSED).glyphs,
                count_gaiji(preview, GAIJI_WITHOUT_BITMAP).glyphs);
    summary_add(&text, "  characters that could not be decoded: %lld\n", preview->undecodable.count);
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
    if (preview->body_checked)
        summary_add(&text, "  headings without an index entry: %lld\n",
                    preview->headings_without_entry.count);
    else
        summary_add(&text, "  headings without an index entry: not checked (%s)\n",
                    preview->body_note);
    summary_add(&text, "Preview: %s\n", index_path);
    platform_write_utf8(text.bytes, text.used);
}
