// The pages, written in one pass over dictbake's HTML (book_html.h).
//
// An entry of dictbake's HTML (a term, its keys, its definition lines
// joined by <br>) becomes
//
//   <div class="entry" id="000000010762">
//   <h2 class="heading">あめ【雨】</h2>
//   <ul class="keys"><li class="key kana" title="あめ【雨】">あめ</li>...</ul>
//   <div class="definition">
//   <div class="line" style="margin-left:1em">空から…</div>
//   </div></div>
//
// An entry without a term ("</p>" then "<p>": an indented line or an
// over-long heading that index entries point at) becomes an entry of
// class "entry paragraph" with the id "e" and its number. Text before
// the first entry is a "lead-in" block. The indent prefix at the start of
// a line becomes its left margin (the tag's argument less one, in
// characters); marker lines become hidden "marker" elements; an anchor
// becomes an empty element with the anchor's id at the start of the line
// it marks. Keys are told apart as kana (type かな), AUTOKANA kana (a かな
// key right after the same 表記 key), Latin (a 表記 key of ASCII, with
// gaiji at most) and written form (the other 表記 keys).
//
// Records for the passes after this one, one a line, handed to the two
// sorters of the preview as they are written:
//   keys:  FOLDED-KEY \t KEY \t KIND \t PAGE \t ENTRY-ID \t TITLE
//   links: ID \t 0 \t PAGE                        an id on a page
//          ID \t 1 \t PAGE \t ENTRY-ID \t HEADING   a link to ID
//
// The workers of a chunked pass render the lines ahead (rendered_lines.h:
// classified, text decoded and escaped); a writer of pages puts them
// together in file order, and renders itself only the key and term lines
// it joins and lines too large for a batch. Below MANY_CPUS one writer
// takes every line and decides where its pages end; from there on the
// pages are planned and written by several writers side by side
// (page_planner.cpp). Either way a page's counts and first cases are
// kept in its tally and added to the preview's in page order.
#include "preview/page_writer.h"

#include "preview/page_assembly.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "io/chunked_pass.h"
#include "platform/platform.h"
#include "preview/book_html.h"
#include "preview/external_sort.h"
#include "preview/rendered_lines.h"
#include "preview/search_index.h"
#include "sjis/sjis_unicode.h"

enum {
    // A line the page pass renders itself (a joined one, or one whose
    // rendering fills more than a batch) starts with this much room; one
    // whose rendering takes more (a piece for each byte, as for a run of
    // bare "<") gets twice the room, as often as it needs.
    RENDER_HERE_SIZE = 9 * RAW_READ_SIZE + (1 << 16),
    KEY_TEXT_SIZE = 1024,  // a key or title as UTF-8
    ID_SIZE = PAGE_ID_SIZE,
    INDENT_CLASSES = 8,    // lines indented 1..8 characters have classes i1..i8
    JOIN_LIMIT = 1 << 16,  // a key or term line joined over its soft breaks
    // Room a record always finds in its file's buffer, so that a record
    // goes to its sorter whole: a key, its title and its folded key (at
    // most 4 x RENDER_TEXT_SIZE bytes) with the page, the id and tabs.
    RECORD_ROOM = 8192,
    TALLY_SLOTS = 12,       // pages handed out and not yet added up
};
static_assert(RENDER_TEXT_SIZE * 4 + PLACE_TEXT_SIZE + 256 <= RECORD_ROOM, "a record fits");
static_assert((int)RECORD_ROOM < (int)OUT_BUFFER_SIZE, "the records' buffer takes several");

enum BlockKind { BLOCK_NONE, BLOCK_LEAD_IN, BLOCK_ENTRY };

// Inline elements open in the line being written.
struct OpenElements {
    bool sub;
    bool sup;
    bool nobr;
    bool link;
};

// The counts and first cases of one page, added to the preview's in
// page order once the page is written (several writers may write pages
// at once).
struct PageTally {
    int page;
    long long entries;
    long long keys[KEY_KIND_COUNT];
    long long links;
    Finding undecodable;
    char first_id[ID_SIZE];  // the first position id on the page
    long long main_start;    // where its entries begin and end in its file
    long long main_end;
    int gaiji_count;                     // gaiji used on the page,
    uint16_t gaiji_used[GAIJI_POINTS];   // their indexes in order of first use,
    long long gaiji_uses[GAIJI_POINTS];  // their uses and
    Place gaiji_first[GAIJI_POINTS];     // their first, by index
};

struct TallyPool;

struct PageWriter {
    Preview* preview;
    TallyPool* tallies;
    PageTally* tally;  // of the page being written
    GaijiMarks marks;  // the gaiji drawn on it
    OutFile page;
    OutBehind* page_behind;  // the pages are written behind the writer, or else by it
    OutFile keys;
    OutFile links;
    int page_number;    // of the page open, or of the next one
    bool cuts_pages;    // it decides where a page ends, else its caller does
    bool page_open;
    int page_entries;
    long long page_read;  // bytes of the HTML file taken into the page
    bool in_body;         // the lines after "<dl>"
    LineJoiner joiner;

    BlockKind block;
    bool block_has_text;
    bool keys_open;
    bool definition_open;
    bool line_open;
    bool first_line;  // no line of the definition or lead-in ended yet
    long indent;      // margin of the line to open
    OpenElements open;
    char anchor[ID_SIZE];  // an anchor waiting for its line
    bool p_close_pending;
    long long entry_number;
    Place place;  // the entry being written
    size_t id_length;       // of place.id
    size_t heading_length;  // of place.heading

    bool last_key_notation;  // the entry's last key was of type 表記
    char last_key[KEY_TEXT_SIZE];
};

const char* const KEY_KIND_NAMES[KEY_KIND_COUNT] = {"kana", "hyoki", "alpha", "autokana"};
static const char* const KEY_CLASSES[KEY_KIND_COUNT] = {"kana", "hyoki", "alpha", "kana auto"};
static const char KEY_LETTERS[KEY_KIND_COUNT] = {'k', 'h', 'a', 'A'};

// --- text --------------------------------------------------------------

static void note_undecodable(PageWriter* w, const Piece* piece)
{
    Example* example = add_case(&w->tally->undecodable);
    if (example == NULL)
        return;
    const unsigned char* bytes = (const unsigned char*)piece->bytes;
    if (piece->length == 2)
        snprintf(example->what, sizeof example->what, "%02X %02X", bytes[0], bytes[1]);
    else
        snprintf(example->what, sizeof example->what, "%02X", bytes[0]);
    example->place = w->place;
}

static void out_undecodable_marker(OutFile* out, const char* title)
{
    out_text(out, "<span class=\"undecodable\" title=\"");
    out_text(out, title);
    out_text(out, "\">\xEF\xBF\xBD</span>");
}

// A byte sequence that is no character: a marker, and counted.
static void out_undecodable(PageWriter* w, OutFile* out, const Piece* piece)
{
    const unsigned char* bytes = (const unsigned char*)piece->bytes;
    char title[16];
    if (piece->length == 2)
        snprintf(title, sizeof title, "%02X %02X", bytes[0], bytes[1]);
    else
        snprintf(title, sizeof title, "%02X", bytes[0]);
    out_undecodable_marker(out, title);
    note_undecodable(w, piece);
}

// A gaiji without a bitmap: the geta mark.
static void out_missing_gaiji(OutFile* out, uint32_t point)
{
    char text[96];
    snprintf(text, sizeof text, "<span class=\"gaiji missing\" title=\"U+%04X\">\xE3\x80\x93</span>",
             (unsigned)point);
    out_text(out, text);
}

static void out_gaiji(PageWriter* w, OutFile* out, uint32_t point)
{
    const GaijiGlyph* glyph = gaiji_glyph(&w->preview->gaiji, point);
    PageTally* tally = w->tally;
    int index = gaiji_index(point);
    if (tally->gaiji_uses[index]++ == 0) {
        tally->gaiji_first[index] = w->place;
        tally->gaiji_used[tally->gaiji_count++] = (uint16_t)index;
    }
    if (glyph->defined && glyph->has_bitmap) {
        out_gaiji_use(out, glyph);
        w->marks.drawn[index] = true;
        return;
    }
    out_missing_gaiji(out, point);
}

// A character from a reference or an entity.
static void out_point(PageWriter* w, OutFile* out, uint32_t point)
{
    if (is_gaiji_point(point)) {
        out_gaiji(w, out, point);
    } else if (is_private_use_point(point)) {
        out_missing_gaiji(out, point);  // no gaiji of any book has it
    } else if (is_hidden_point(point)) {
        char title[16];
        snprintf(title, sizeof title, "&#x%X;", (unsigned)point);
        out_undecodable_marker(out, title);
        Example* example = add_case(&w->tally->undecodable);
        if (example != NULL) {
            snprintf(example->what, sizeof example->what, "&#x%X;", (unsigned)point);
            example->place = w->place;
        }
    } else {
        char bytes[4];
        int length = utf8_encode(point, bytes);
        out_html(out, bytes, (size_t)length);
    }
}

// The pieces of a heading or a key: characters, gaiji, sub- and
// superscripts; a <br> is a space, other markup is left out.
static void out_heading_pieces(PageWriter* w, OutFile* out, const unsigned char* pieces,
                               size_t length)
{
    const unsigned char* end = pieces + length;
    bool sub = false;
    bool sup = false;
    for (const unsigned char* p = pieces; p < end;) {
        Piece piece;
        p = next_piece(p, &piece);
        switch (piece.kind) {
        case PIECE_RUN: out_bytes(out, piece.bytes, piece.length); break;
        case PIECE_CHAR: out_point(w, out, piece.point); break;
        case PIECE_UNDECODABLE: out_undecodable(w, out, &piece); break;
        case PIECE_BREAK: out_char(out, ' '); break;
        case PIECE_SUB_OPEN: out_text(out, sub ? "" : "<sub>"); sub = true; break;
        case PIECE_SUB_CLOSE: out_text(out, sub ? "</sub>" : ""); sub = false; break;
        case PIECE_SUP_OPEN: out_text(out, sup ? "" : "<sup>"); sup = true; break;
        case PIECE_SUP_CLOSE: out_text(out, sup ? "</sup>" : ""); sup = false; break;
        default: break;
        }
    }
    out_text(out, sup ? "</sup>" : "");
    out_text(out, sub ? "</sub>" : "");
}

// --- lines of a block ----------------------------------------------------

// A record goes to its sorter whole: other writers' records may go to
// the same sorter between two of this writer's.
static void end_record(OutFile* out)
{
    out_char(out, '\n');
    if (out->size - out->used < RECORD_ROOM)
        out_flush(out);
}

static void record_id(PageWriter* w, const char* id, size_t length)
{
    if (w->tally->first_id[0] == '\0')
        snprintf(w->tally->first_id, sizeof w->tally->first_id, "%s", id);
    out_bytes(&w->links, id, length);
    out_text(&w->links, "\t0\t");
    out_number(&w->links, w->page_number);
    end_record(&w->links);
}

static void reopen_elements(PageWriter* w)
{
    OutFile* out = &w->page;
    if (w->open.sub)
        out_text(out, "<sub>");
    if (w->open.sup)
        out_text(out, "<sup>");
    if (w->open.nobr)
        out_text(out, "<span class=\"nobr\">");
}

// Ends the list of keys and opens the definition of an entry, once.
static void open_definition(PageWriter* w)
{
    if (w->definition_open)
        return;
    if (w->keys_open) {
        out_text(&w->page, "</ul>\n");
        w->keys_open = false;
    }
    out_text(&w->page, "<div class=\"definition\">\n");
    w->definition_open = true;
}

// Opens the line when its first content comes: an ASCII space before it
// opens nothing, so a line of blanks stays empty.
static void begin_line(PageWriter* w)
{
    if (w->line_open)
        return;
    OutFile* out = &w->page;
    if (w->block == BLOCK_ENTRY)
        open_definition(w);
    if (w->indent > 0 && w->indent <= INDENT_CLASSES) {
        out_text(out, "<div class=\"line i");
        out_number(out, w->indent);
        out_text(out, "\">");
    } else if (w->indent > 0) {
        out_text(out, "<div class=\"line\" style=\"margin-left:");
        out_number(out, w->indent);
        out_text(out, "em\">");
    } else {
        out_text(out, "<div class=\"line\">");
    }
    if (w->anchor[0] != '\0') {
        out_text(out, "<span class=\"anchor\" id=\"");
        out_text(out, w->anchor);
        out_text(out, "\"></span>");
        record_id(w, w->anchor, strlen(w->anchor));
        w->anchor[0] = '\0';
    }
    w->line_open = true;
    reopen_elements(w);
}

static void close_elements(PageWriter* w)
{
    OutFile* out = &w->page;
    if (w->open.link)
        out_text(out, "</a>");
    if (w->open.nobr)
        out_text(out, "</span>");
    if (w->open.sup)
        out_text(out, "</sup>");
    if (w->open.sub)
        out_text(out, "</sub>");
}

// Ends the line at a <br>: an empty line is kept as a blank line, except
// the first of a definition (the term has taken its text).
static void end_line(PageWriter* w, bool at_break)
{
    if (w->line_open) {
        close_elements(w);
        w->open.link = false;
        out_text(&w->page, "</div>\n");
        w->line_open = false;
    } else if (at_break && !w->first_line) {
        begin_line(w);
        end_line(w, false);
    }
    w->indent = 0;
    if (at_break)
        w->first_line = false;
}

static void record_link(PageWriter* w, const char* id)
{
    w->tally->links++;
    out_text(&w->links, id);
    out_text(&w->links, "\t1\t");
    out_number(&w->links, w->place.page);
    out_char(&w->links, '\t');
    out_bytes(&w->links, w->place.id, w->id_length);
    out_char(&w->links, '\t');
    out_bytes(&w->links, w->place.heading, w->heading_length);
    end_record(&w->links);
}

// Turns an element of the line on or off.
static void switch_element(PageWriter* w, bool* flag, bool on, const char* open, const char* close)
{
    if (*flag == on)
        return;
    if (on)
        begin_line(w);
    if (w->line_open)
        out_text(&w->page, on ? open : close);
    *flag = on;
}

// The pieces of a text line of a definition or a lead-in.
static void out_block_pieces(PageWriter* w, const unsigned char* pieces, size_t length)
{
    OutFile* out = &w->page;
    const unsigned char* end = pieces + length;
    for (const unsigned char* p = pieces; p < end;) {
        Piece piece;
        p = next_piece(p, &piece);
        switch (piece.kind) {
        case PIECE_RUN: {
            const char* text = piece.bytes;
            size_t left = piece.length;
            if (!w->line_open)  // blanks before the line's content
                while (left > 0 && *text == ' ') {
                    text++;
                    left--;
                }
            if (left > 0) {
                begin_line(w);
                out_bytes(out, text, left);
            }
            break;
        }
        case PIECE_CHAR: begin_line(w); out_point(w, out, piece.point); break;
        case PIECE_UNDECODABLE: begin_line(w); out_undecodable(w, out, &piece); break;
        case PIECE_BREAK: end_line(w, true); break;
        case PIECE_INDENT:
            if (!w->line_open)
                w->indent = piece.number > 1 ? piece.number - 1 : 0;
            break;
        case PIECE_LINK_OPEN: {
            char id[POSITION_ID_LENGTH + 1];
            memcpy(id, piece.bytes, POSITION_ID_LENGTH);
            id[POSITION_ID_LENGTH] = '\0';
            begin_line(w);
            if (w->open.link)
                out_text(out, "</a>");
            out_text(out, "<a class=\"link\" href=\"#");
            out_text(out, id);
            out_text(out, "\">");
            w->open.link = true;
            record_link(w, id);
            break;
        }
        case PIECE_LINK_CLOSE:
            if (w->open.link && w->line_open)
                out_text(out, "</a>");
            w->open.link = false;
            break;
        case PIECE_SUB_OPEN: switch_element(w, &w->open.sub, true, "<sub>", "</sub>"); break;
        case PIECE_SUB_CLOSE: switch_element(w, &w->open.sub, false, "<sub>", "</sub>"); break;
        case PIECE_SUP_OPEN: switch_element(w, &w->open.sup, true, "<sup>", "</sup>"); break;
        case PIECE_SUP_CLOSE: switch_element(w, &w->open.sup, false, "<sup>", "</sup>"); break;
        case PIECE_NOBR_OPEN:
            switch_element(w, &w->open.nobr, true, "<span class=\"nobr\">", "</span>");
            break;
        case PIECE_NOBR_CLOSE:
            switch_element(w, &w->open.nobr, false, "<span class=\"nobr\">", "</span>");
            break;
        }
    }
    w->block_has_text = true;
}

// --- pages and blocks ------------------------------------------------------

void page_file_name(char* out, size_t size, int page)
{
    snprintf(out, size, "p%04d.html", page);
}

void out_page_head(OutFile* out, const Preview* preview, const char* subtitle)
{
    out_text(out, "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n<title>");
    out_html_text(out, preview->title);
    if (subtitle[0] != '\0') {
        out_text(out, " \xE2\x80\x94 ");
        out_html_text(out, subtitle);
    }
    out_text(out, "</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n</head>\n<body>\n"
                  "<nav class=\"bar\"><a class=\"book\" href=\"index.html\">");
    out_html_text(out, preview->title);
    out_text(out, "</a> <a href=\"search.html\">Search</a> <a href=\"report.html\">Report</a>");
}

// The pager: previous and next page, when there are such.
static void out_pager(OutFile* out, int page, bool has_next)
{
    char name[32];
    out_text(out, " <span class=\"pager\">");
    if (page > 1) {
        page_file_name(name, sizeof name, page - 1);
        out_text(out, "<a rel=\"prev\" href=\"");
        out_text(out, name);
        out_text(out, "\">\xE2\x86\x90</a> ");
    }
    out_text(out, "page ");
    out_number(out, page);
    if (has_next) {
        page_file_name(name, sizeof name, page + 1);
        out_text(out, " <a rel=\"next\" href=\"");
        out_text(out, name);
        out_text(out, "\">\xE2\x86\x92</a>");
    }
    out_text(out, "</span>");
}

// --- the tallies of the pages -------------------------------------------------

// The tallies of the pages being written: handed out in page order and
// added to the preview in page order, whichever writer ends its page
// first. The pages handed out are at most TALLY_SLOTS ahead of the last
// one added, so done[] holds each in a slot of its own.
struct TallyPool {
    PlatformSignal* signal;  // NULL with one writer
    Preview* preview;
    OutFile* pages_js;
    PageTally* spare[TALLY_SLOTS];
    int spare_count;
    PageTally* done[TALLY_SLOTS];  // by page % TALLY_SLOTS
    int next_page;                 // the next to add
};

static void pool_lock(TallyPool* pool)
{
    if (pool->signal != NULL)
        platform_signal_lock(pool->signal);
}

static void pool_unlock(TallyPool* pool)
{
    if (pool->signal != NULL)
        platform_signal_unlock(pool->signal);
}

static void add_finding(Finding* to, const Finding* from)
{
    to->count += from->count;
    for (int i = 0; i < from->kept && to->kept < EXAMPLE_LIMIT; i++)
        to->items[to->kept++] = from->items[i];
}

// Adds a page's tally to the preview and its first id to pages.js.
static void add_tally(TallyPool* pool, const PageTally* tally)
{
    Preview* preview = pool->preview;
    preview->pages = tally->page;
    preview->entries += tally->entries;
    for (int kind = 0; kind < KEY_KIND_COUNT; kind++)
        preview->keys[kind] += tally->keys[kind];
    preview->links += tally->links;
    add_finding(&preview->undecodable, &tally->undecodable);
    for (int i = 0; i < tally->gaiji_count; i++) {
        int index = tally->gaiji_used[i];
        GaijiGlyph* glyph = &preview->gaiji.glyphs[index];
        if (glyph->uses == 0)
            glyph->first = tally->gaiji_first[index];
        glyph->uses += tally->gaiji_uses[index];
    }
    if (tally->page == 1) {
        preview->first_page_start = tally->main_start;
        preview->first_page_end = tally->main_end;
    }
    out_text(pool->pages_js, tally->page > 1 ? ",\n" : "");
    out_js_string(pool->pages_js, tally->first_id);
}

// A tally for page, once one is spare.
PageTally* take_tally(TallyPool* pool, int page)
{
    pool_lock(pool);
    while (pool->spare_count == 0)
        platform_signal_wait(pool->signal);  // with one writer one is always spare
    PageTally* tally = pool->spare[--pool->spare_count];
    pool_unlock(pool);
    for (int i = 0; i < tally->gaiji_count; i++)
        tally->gaiji_uses[tally->gaiji_used[i]] = 0;
    tally->gaiji_count = 0;
    tally->page = page;
    tally->entries = 0;
    memset(tally->keys, 0, sizeof tally->keys);
    tally->links = 0;
    tally->undecodable.count = 0;
    tally->undecodable.kept = 0;
    tally->first_id[0] = '\0';
    tally->main_start = tally->main_end = 0;
    return tally;
}

// Gives back the tally of a page written, and adds the tallies that are
// next in page order.
static void give_tally(TallyPool* pool, PageTally* tally)
{
    pool_lock(pool);
    pool->done[tally->page % TALLY_SLOTS] = tally;
    PageTally* next;
    while ((next = pool->done[pool->next_page % TALLY_SLOTS]) != NULL &&
           next->page == pool->next_page) {
        add_tally(pool, next);
        pool->done[pool->next_page % TALLY_SLOTS] = NULL;
        pool->spare[pool->spare_count++] = next;
        pool->next_page++;
    }
    if (pool->signal != NULL)
        platform_signal_wake(pool->signal);
    pool_unlock(pool);
}

// --- pages and blocks, continued ---------------------------------------------

static int open_page(PageWriter* w)
{
    Preview* preview = w->preview;
    int page = w->page_number;
    char name[32];
    char path[PREVIEW_PATH_SIZE];
    page_file_name(name, sizeof name, page);
    preview_path(path, sizeof path, name);
    // Through a write-behind, an earlier page's failure was told by it.
    int opened = w->page_behind != NULL ? out_open_behind(&w->page, path, w->page_behind)
                                        : out_create(&w->page, path);
    if (opened != 0)
        return -1;
    if (w->tally == NULL)
        w->tally = take_tally(w->tallies, page);
    char subtitle[32];
    snprintf(subtitle, sizeof subtitle, "page %d", page);
    out_page_head(&w->page, preview, subtitle);
    out_pager(&w->page, page, true);  // preview.js hides "next" on the last page
    out_text(&w->page, "</nav>\n");
    w->tally->main_start = w->page.written;
    out_text(&w->page, "<main>\n");
    w->page_open = true;
    w->page_entries = 0;
    w->page_read = 0;
    return 0;
}

static int close_page(PageWriter* w, bool has_next)
{
    OutFile* out = &w->page;
    out_page_symbols(out, &w->preview->gaiji, &w->marks);
    out_text(out, "</main>\n");
    w->tally->main_end = out->written;
    out_text(out, "<nav class=\"bar\">");
    out_pager(out, w->page_number, has_next);
    out_text(out, "</nav>\n<script src=\"pages.js\"></script>\n"
                  "<script src=\"gaiji.js\"></script>\n<script src=\"preview.js\"></script>\n"
                  "</body>\n</html>\n");
    w->page_open = false;
    give_tally(w->tallies, w->tally);
    w->tally = NULL;
    w->page_number++;
    int status = out_close(out);  // through the write-behind, a failure was told by it
    if (status != 0 && w->page_behind == NULL)
        fprintf(stderr, "dictbake-preview: cannot write %s\n", out->path);
    return status;
}

static void close_block(PageWriter* w)
{
    if (w->block == BLOCK_NONE)
        return;
    end_line(w, false);
    w->open = OpenElements{};
    OutFile* out = &w->page;
    if (w->keys_open)
        out_text(out, "</ul>\n");
    if (w->definition_open)
        out_text(out, "</div>\n");
    out_text(out, "</div>\n");
    w->block = BLOCK_NONE;
    w->keys_open = false;
    w->definition_open = false;
}

bool page_is_full(int entries, long long read)
{
    return entries >= PAGE_ENTRIES || (entries > 0 && read >= PAGE_READ_BYTES);
}

// Starts a block, on a new page when this one is full and the writer
// decides where pages end. 0 or -1.
static int start_block(PageWriter* w, BlockKind kind)
{
    close_block(w);
    bool full = w->cuts_pages && page_is_full(w->page_entries, w->page_read);
    if (w->page_open && full && close_page(w, true) != 0)
        return -1;
    if (!w->page_open && open_page(w) != 0)
        return -1;
    w->block = kind;
    w->block_has_text = false;
    w->first_line = true;
    w->indent = 0;
    w->last_key_notation = false;
    return 0;
}

static int start_lead_in(PageWriter* w)
{
    if (start_block(w, BLOCK_LEAD_IN) != 0)
        return -1;
    out_text(&w->page, "<div class=\"lead-in\">\n");
    memset(&w->place, 0, sizeof w->place);
    snprintf(w->place.heading, sizeof w->place.heading, "(lead-in)");
    w->heading_length = strlen(w->place.heading);
    w->id_length = 0;
    w->place.page = w->page_number;
    return 0;
}


// An entry: with its term line, or, term NULL, without a term.
static int start_entry(PageWriter* w, const RenderedLine* term)
{
    if (start_block(w, BLOCK_ENTRY) != 0)
        return -1;
    w->tally->entries++;
    w->entry_number++;
    w->page_entries++;
    memset(&w->place, 0, sizeof w->place);
    w->place.page = w->page_number;
    const char* id = term != NULL ? term->id : NULL;
    w->heading_length = 0;
    if (id != NULL) {
        size_t id_length = strlen(id);  // at most POSITION_ID_LENGTH
        memcpy(w->place.id, id, id_length);
        w->place.id[id_length] = '\0';
        w->heading_length = utf8_copy_cut(w->place.heading, sizeof w->place.heading,
                                          line_plain(term), term->plain_length);
        if (strcmp(w->anchor, id) == 0)
            w->anchor[0] = '\0';  // the entry carries the anchor's id
    } else {
        snprintf(w->place.id, sizeof w->place.id, "e%lld", w->entry_number);
    }
    w->id_length = strlen(w->place.id);
    if (id != NULL)
        record_id(w, w->place.id, w->id_length);
    OutFile* out = &w->page;
    if (id != NULL)
        out_text(out, "<div class=\"entry\" id=\"");
    else
        out_text(out, "<div class=\"entry paragraph\" id=\"");
    out_bytes(out, w->place.id, w->id_length);
    out_text(out, "\">\n");
    if (id != NULL) {
        out_text(out, "<h2 class=\"heading\">");
        out_heading_pieces(w, out, line_pieces(term), term->pieces_length);
        out_text(out, "</h2>\n");
    }
    return 0;
}

// --- keys -----------------------------------------------------------------

// A Latin key: ASCII and full-width ASCII, with gaiji among it at most.
static bool is_latin_text(const char* text)
{
    bool latin = false;
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0';) {
        int length;
        uint32_t point = utf8_decode(p, &length);
        if (point < 0x80 || (point >= 0xFF01 && point <= 0xFF5E))
            latin = true;
        else if (!is_gaiji_point(point))
            return false;
        p += length;
    }
    return latin;
}

static KeyKind key_kind(PageWriter* w, const RenderedLine* line, const char* key)
{
    if (!line->kana)
        return is_latin_text(key) ? KEY_ALPHA : KEY_HYOKI;
    // The keys of one entry share the title of their line.
    bool repeats = w->last_key_notation && strcmp(key, w->last_key) == 0;
    return repeats ? KEY_AUTOKANA : KEY_KANA;
}

// "FOLDED \t KEY \t KIND \t PAGE \t ENTRY-ID \t TITLE \n" for the search.
static void record_key(PageWriter* w, const RenderedLine* line, KeyKind kind)
{
    OutFile* out = &w->keys;
    out_bytes(out, line_folded(line), line->folded_length);
    out_char(out, '\t');
    out_bytes(out, line_plain(line), line->plain_length);
    out_char(out, '\t');
    out_char(out, KEY_LETTERS[kind]);
    out_char(out, '\t');
    out_number(out, w->place.page);
    out_char(out, '\t');
    out_bytes(out, w->place.id, w->id_length);
    out_char(out, '\t');
    out_bytes(out, line_title(line), line->title_length);
    end_record(out);
}

static int write_key(PageWriter* w, const RenderedLine* line)
{
    if (w->block != BLOCK_ENTRY || w->definition_open) {
        if (start_entry(w, NULL) != 0)  // keys without a term of their own
            return -1;
    }
    const char* key = line_plain(line);
    const char* title = line_title(line);
    KeyKind kind = key_kind(w, line, key);
    w->tally->keys[kind]++;
    w->last_key_notation = !line->kana;
    size_t kept = line->plain_length < sizeof w->last_key ? line->plain_length : 0;
    memcpy(w->last_key, key, kept);
    w->last_key[kept] = '\0';
    if (w->place.heading[0] == '\0')
        w->heading_length = utf8_copy_cut(w->place.heading, sizeof w->place.heading, key,
                                          line->plain_length);

    OutFile* out = &w->page;
    if (!w->keys_open) {
        out_text(out, "<ul class=\"keys\">");
        w->keys_open = true;
    }
    out_text(out, "<li class=\"key ");
    out_text(out, KEY_CLASSES[kind]);
    if (strcmp(title, w->place.heading) != 0) {  // a title of its own
        out_text(out, "\" title=\"");
        out_html(out, title, line->title_length);
    }
    out_text(out, "\">");
    out_heading_pieces(w, out, line_pieces(line), line->pieces_length);
    out_text(out, "</li>");
    record_key(w, line, kind);
    return 0;
}

// --- the lines of the file ---------------------------------------------------

static void write_marker(PageWriter* w, bool start)
{
    if (w->block == BLOCK_NONE) {
        if (!start || start_lead_in(w) != 0)
            return;
    }
    end_line(w, false);
    out_text(&w->page, start ? "<div class=\"marker\" data-code=\"1F02\" hidden></div>\n"
                             : "<div class=\"marker\" data-code=\"1F03\" hidden></div>\n");
}

// One line of the body; 0, or -1 when a page cannot be written.
static int handle_line(PageWriter* w, const RenderedLine* line)
{
    if (w->p_close_pending && line->kind != LINE_IS_EMPTY) {
        w->p_close_pending = false;
        if (line->kind == LINE_IS_P_OPEN)
            return start_entry(w, NULL);
        if (w->block == BLOCK_LEAD_IN)
            close_block(w);
    }
    switch (line->kind) {
    case LINE_IS_EMPTY:
    case LINE_IS_BODY_START: return 0;
    case LINE_IS_START_MARKER: write_marker(w, true); return 0;
    case LINE_IS_END_MARKER: write_marker(w, false); return 0;
    case LINE_IS_ANCHOR: snprintf(w->anchor, sizeof w->anchor, "%s", line->id); return 0;
    case LINE_IS_P_CLOSE: w->p_close_pending = true; return 0;
    case LINE_IS_P_OPEN:
        if (w->block == BLOCK_LEAD_IN && !w->block_has_text)
            return 0;
        return start_lead_in(w);
    case LINE_IS_TERM: return start_entry(w, line);
    case LINE_IS_KEY: return write_key(w, line);
    case LINE_IS_DD_OPEN:
        if (w->block == BLOCK_ENTRY && !w->definition_open) {
            open_definition(w);
            w->first_line = true;
        }
        return 0;
    case LINE_IS_ENTRY_CLOSE: close_block(w); return 0;
    case LINE_IS_TEXT:
        if (w->block == BLOCK_NONE && start_lead_in(w) != 0)
            return -1;
        out_block_pieces(w, line_pieces(line), line->pieces_length);
        return 0;
    case LINE_IS_BODY_END: return 0;  // the caller stops
    }
    return 0;
}

// --- the lines of the file, joined --------------------------------------------

// True for a key or term line whose end is still to come: a title or a
// heading that the converter broke after a sentence ("。" then "\n").
static bool is_unfinished(const char* line, size_t length)
{
    static const char KEY_START[] = "<key title=\"";
    static const char TERM_START[] = "<dt id=\"";
    bool key = length >= sizeof KEY_START - 1 && memcmp(line, KEY_START, sizeof KEY_START - 1) == 0;
    bool term = length >= sizeof TERM_START - 1 && memcmp(line, TERM_START, sizeof TERM_START - 1) == 0;
    const char* end = key ? "</key>" : "</dt>";
    size_t end_length = strlen(end);
    return (key || term) && !(length >= end_length && memcmp(line + length - end_length, end, end_length) == 0);
}

int joiner_open(LineJoiner* j)
{
    memset(j, 0, sizeof *j);
    j->joined = (char*)malloc(JOIN_LIMIT + 1);
    j->rendered = (char*)malloc(RENDER_HERE_SIZE);
    j->rendered_size = RENDER_HERE_SIZE;
    return j->joined != NULL && j->rendered != NULL ? 0 : -1;
}

void joiner_close(LineJoiner* j)
{
    free(j->joined);
    free(j->rendered);
}

// Renders text here and hands it on.
static int render_here(LineJoiner* j, const char* text, size_t length, bool ended, bool continued,
                       bool joined, TakeLineFn take, void* arg)
{
    while (render_html_line(text, length, ended, continued, j->rendered, j->rendered_size) == 0) {
        char* larger = (char*)realloc(j->rendered, j->rendered_size * 2);
        if (larger == NULL) {
            fprintf(stderr, "dictbake-preview: out of memory\n");
            return -1;
        }
        j->rendered = larger;
        j->rendered_size *= 2;
    }
    return take(arg, (const RenderedLine*)j->rendered, (long long)length + 1, joined);
}

// One line from the workers: joined to an unfinished key or term line,
// rendered here, or handed on as it is. 0, or what take returned.
int join_line(LineJoiner* j, const RenderedLine* line, TakeLineFn take, void* arg)
{
    const char* raw = line_raw(line);
    j->began = false;
    if (j->joining) {
        // One more line of a heading or title: joined while it fits; one
        // that does not ends the joined line and is taken on its own.
        bool fits = j->joined_length + 1 + line->raw_length < JOIN_LIMIT;
        if (fits) {
            j->joined[j->joined_length++] = '\n';
            memcpy(j->joined + j->joined_length, raw, line->raw_length);
            j->joined_length += line->raw_length;
            if (is_unfinished(j->joined, j->joined_length) && line->ended)
                return 0;
        }
        j->joining = false;
        int status = render_here(j, j->joined, j->joined_length, true, false, true, take, arg);
        if (fits || status != 0)
            return status;
    }
    if (!line->continued && line->ended && line->kind == LINE_IS_TEXT &&
        line->raw_length < JOIN_LIMIT && is_unfinished(raw, line->raw_length)) {
        memcpy(j->joined, raw, line->raw_length);
        j->joined_length = line->raw_length;
        j->joining = true;
        j->began = true;
        return 0;
    }
    if (line->raw_only)
        return render_here(j, raw, line->raw_length, line->ended, line->continued, false, take, arg);
    return take(arg, line, (long long)line->raw_length + 1, false);
}

// The joined line still open at the end of the lines.
int join_end(LineJoiner* j, TakeLineFn take, void* arg)
{
    if (!j->joining)
        return 0;
    j->joining = false;
    return render_here(j, j->joined, j->joined_length, true, false, true, take, arg);
}

// --- a writer of pages --------------------------------------------------------

static int to_sorter(void* arg, const char* bytes, size_t length)
{
    RecordSink* sink = (RecordSink*)arg;
    if (sink->lock != NULL)
        platform_signal_lock(sink->lock);
    int status = line_sorter_write(sink->sorter, bytes, length);
    if (sink->lock != NULL)
        platform_signal_unlock(sink->lock);
    return status;
}

// A writer with its record files and joiner; NULL when memory is short.
PageWriter* writer_open(Preview* preview, TallyPool* tallies, RecordSink sinks[2])
{
    PageWriter* w = (PageWriter*)calloc(1, sizeof(PageWriter));
    if (w == NULL)
        return NULL;
    w->preview = preview;
    w->tallies = tallies;
    w->page_number = 1;
    w->cuts_pages = true;
    char path[PREVIEW_PATH_SIZE];
    OutFile* files[2] = {&w->keys, &w->links};
    const char* names[2] = {KEYS_WORK_FILE, LINKS_WORK_FILE};
    bool ok = joiner_open(&w->joiner) == 0;
    for (int r = 0; r < 2; r++) {
        preview_path(path, sizeof path, names[r]);
        ok = out_open_sink(files[r], path, to_sorter, &sinks[r]) == 0 && ok;
    }
    if (!ok) {
        out_close(&w->keys);
        out_close(&w->links);
        joiner_close(&w->joiner);
        free(w);
        return NULL;
    }
    return w;
}

int writer_close(PageWriter* w)
{
    int status = 0;
    for (OutFile* file : {&w->keys, &w->links}) {
        if (out_close(file) == 0)
            continue;
        RecordSink* sink = (RecordSink*)file->sink_arg;
        if (!sink->told)
            fprintf(stderr, "dictbake-preview: cannot write %s\n", file->path);
        sink->told = true;
        status = -1;
    }
    joiner_close(&w->joiner);
    free(w);
    return status;
}

// A line of the body for the writer: 1 at the end of the body.
static int write_line(void* arg, const RenderedLine* line, long long read, bool)
{
    PageWriter* w = (PageWriter*)arg;
    if (!w->in_body) {
        w->in_body = line->kind == LINE_IS_BODY_START;
        return 0;
    }
    if (line->kind == LINE_IS_BODY_END)
        return 1;
    if (handle_line(w, line) != 0)
        return -1;
    w->page_read += read;
    return 0;
}

// Ends the last page (an empty book still has its first page). 0 or -1.
static int end_pages(PageWriter* w)
{
    close_block(w);
    if (!w->page_open && open_page(w) != 0)
        return -1;
    return close_page(w, false);
}

// After a failure: the page left as it is and its tally handed on, so
// that the pages after it can be added up.
void writer_drop_page(PageWriter* w)
{
    if (w->page_open)
        out_close(&w->page);
    w->page_open = false;
    if (w->tally != NULL)
        give_tally(w->tallies, w->tally);
    w->tally = NULL;
}

// --- a page planned elsewhere -------------------------------------------------------

void writer_begin_page(PageWriter* w, int page, PageTally* tally, const PageStart* start)
{
    w->page_number = page;
    w->tally = tally;
    w->entry_number = start->entry_number;
    w->p_close_pending = start->p_close_pending;
    memcpy(w->anchor, start->anchor, sizeof w->anchor);
    w->in_body = true;
    w->cuts_pages = false;
}

int writer_take_lines(PageWriter* w, const ChunkBatch* batch, size_t begin, size_t end)
{
    for (size_t at = begin; at < end;) {
        const RenderedLine* line = (const RenderedLine*)(batch->bytes + at);
        if (join_line(&w->joiner, line, write_line, w) != 0)
            return -1;
        at += line->size;
    }
    return 0;
}

int writer_end_page(PageWriter* w)
{
    close_block(w);
    return close_page(w, true);
}

void writer_cut_pages(PageWriter* w)
{
    w->cuts_pages = true;
}

int writer_end_book(PageWriter* w)
{
    return join_end(&w->joiner, write_line, w) != 0 ? -1 : end_pages(w);
}

// --- the pass on one writer -------------------------------------------------------

// The pass with one writer, which decides where its pages end itself.
static int write_pages_alone(Preview* preview, TallyPool* tallies, RecordSink sinks[2])
{
    static ChunkedPass pass;
    OutBehind* behind = (OutBehind*)calloc(1, sizeof(OutBehind));
    PageWriter* w = behind != NULL ? writer_open(preview, tallies, sinks) : NULL;
    if (w == NULL || out_behind_start(behind) != 0) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
        if (w != NULL)
            writer_close(w);
        free(behind);
        return -1;
    }
    w->page_behind = behind;
    int status = -1;
    if (chunked_pass_open(&pass, preview->html_path, renderer_count()) != 0) {
        fprintf(stderr, "dictbake-preview: cannot open %s\n", preview->html_path);
    } else {
        start_rendering(&pass);
        status = 0;
        const ChunkBatch* batch;
        while (status == 0 && (batch = chunked_pass_next(&pass)) != NULL) {
            for (const RenderedLine* line = first_rendered_line(batch); line != NULL && status == 0;
                 line = next_rendered_line(batch, line))
                status = join_line(&w->joiner, line, write_line, w);
        }
        if (status == 0)
            status = join_end(&w->joiner, write_line, w);
        chunked_pass_end(&pass);
        if (status >= 0 && !w->in_body) {
            fprintf(stderr, "dictbake-preview: %s is no dictionary HTML of dictbake (no <dl>)\n",
                    preview->html_path);
            status = -1;
        }
        status = status < 0 ? -1 : end_pages(w);
    }
    if (status != 0)
        writer_drop_page(w);
    if (out_behind_finish(behind) != 0)
        status = -1;
    free(behind);
    if (writer_close(w) != 0)
        status = -1;
    return status;
}

int write_pages(Preview* preview)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "pages.js");
    OutFile pages_js;
    if (out_create(&pages_js, path) != 0)
        return -1;
    out_text(&pages_js, "// The first position id of each page, for the links.\nvar PREVIEW_PAGES = [\n");
    bool planned = preview_processors() >= MANY_CPUS;
    TallyPool* tallies = (TallyPool*)calloc(1, sizeof(TallyPool));
    RecordSink sinks[2] = {{preview->key_sorter, NULL, false}, {preview->link_sorter, NULL, false}};
    bool ok = tallies != NULL;
    if (ok) {
        tallies->preview = preview;
        tallies->pages_js = &pages_js;
        tallies->next_page = 1;
        int count = planned ? TALLY_SLOTS : 1;
        for (int i = 0; ok && i < count; i++) {
            PageTally* tally = (PageTally*)calloc(1, sizeof(PageTally));
            ok = tally != NULL;
            if (ok)
                tallies->spare[tallies->spare_count++] = tally;
        }
        if (ok && planned) {
            tallies->signal = platform_signal_create();
            sinks[0].lock = platform_signal_create();
            sinks[1].lock = platform_signal_create();
            ok = tallies->signal != NULL && sinks[0].lock != NULL && sinks[1].lock != NULL;
        }
    }
    int status = -1;
    if (!ok) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
    } else {
        status = planned ? write_pages_planned(preview, tallies, sinks) : PAGES_NOT_PLANNED;
        if (status == PAGES_NOT_PLANNED)
            status = write_pages_alone(preview, tallies, sinks);
    }
    out_text(&pages_js, "\n];\n");
    if (out_close(&pages_js) != 0) {
        fprintf(stderr, "dictbake-preview: cannot write %s\n", pages_js.path);
        status = -1;
    }
    if (tallies != NULL) {
        for (int i = 0; i < tallies->spare_count; i++)
            free(tallies->spare[i]);
        for (PageTally* tally : tallies->done)
            free(tally);
        if (tallies->signal != NULL)
            platform_signal_destroy(tallies->signal);
        free(tallies);
    }
    for (RecordSink& sink : sinks)
        if (sink.lock != NULL)
            platform_signal_destroy(sink.lock);
    return status;
}

int copy_first_page(const Preview* preview, OutFile* out)
{
    char name[32];
    char path[PREVIEW_PATH_SIZE];
    page_file_name(name, sizeof name, 1);
    preview_path(path, sizeof path, name);
    FILE* page = fopen(path, "rb");
    if (page == NULL)
        return -1;
    long long left = preview->first_page_end - preview->first_page_start;
    int status = platform_seek(page, preview->first_page_start);
    char buffer[1 << 14];
    while (status == 0 && left > 0) {
        size_t want = left < (long long)sizeof buffer ? (size_t)left : sizeof buffer;
        size_t got = fread(buffer, 1, want, page);
        if (got == 0)
            status = -1;
        out_bytes(out, buffer, got);
        left -= (long long)got;
    }
    fclose(page);
    return status;
}
