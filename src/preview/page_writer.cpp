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
// classified, text decoded and escaped); this pass puts them together in
// file order, and renders itself only the key and term lines it joins and
// lines too large for a batch.
#include "preview/page_writer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "io/chunked_pass.h"
#include "platform/platform.h"
#include "preview/book_html.h"
#include "preview/external_sort.h"
#include "preview/rendered_lines.h"
#include "preview/search_index.h"
#include "sjis/sjis_unicode.h"

enum {
    // A line the page pass renders itself (a joined one, or one whose
    // rendering fills more than a batch): its bytes, at most 8 bytes of
    // pieces for each of them, and its plain texts.
    RENDER_HERE_SIZE = 9 * RAW_READ_SIZE + (1 << 16),
    KEY_TEXT_SIZE = 1024,  // a key or title as UTF-8
    ID_SIZE = 32,
    INDENT_CLASSES = 8,    // lines indented 1..8 characters have classes i1..i8
    JOIN_LIMIT = 1 << 16,  // a key or term line joined over its soft breaks
    // Room a record always finds in its file's buffer, so that a record
    // goes to its sorter whole: a key, its title and its folded key (at
    // most 4 x RENDER_TEXT_SIZE bytes) with the page, the id and tabs.
    RECORD_ROOM = 8192,
    ASSEMBLERS_MAX = 4,     // writers of pages side by side
    ASSEMBLER_QUEUE = 64,   // messages waiting for a writer
    PLANNED_RING = 12,      // batches of each renderer, held while writers take their lines
    TALLY_SLOTS = 12,       // pages handed out and not yet added up
};
static_assert(RENDER_TEXT_SIZE * 4 + PLACE_TEXT_SIZE + 256 <= RECORD_ROOM, "a record fits");
static_assert((int)RECORD_ROOM < (int)OUT_BUFFER_SIZE, "the records' buffer takes several");

enum BlockKind { BLOCK_NONE, BLOCK_LEAD_IN, BLOCK_ENTRY };

// The lines of the file as the pages take them (join_line).
struct LineJoiner {
    char* joined;  // an unfinished key or term line and the lines after it
    size_t joined_length;
    bool joining;
    bool began;      // the line given last began a join
    char* rendered;  // a line rendered here
};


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

static void out_gaiji(PageWriter* w, OutFile* out, uint32_t point)
{
    const GaijiGlyph* glyph = gaiji_glyph(&w->preview->gaiji, point);
    PageTally* tally = w->tally;
    int index = (int)(point - GAIJI_FIRST_POINT);
    if (tally->gaiji_uses[index]++ == 0) {
        tally->gaiji_first[index] = w->place;
        tally->gaiji_used[tally->gaiji_count++] = (uint16_t)index;
    }
    if (glyph->defined && glyph->has_bitmap) {
        out_gaiji_use(out, glyph);
        w->marks.drawn[index] = true;
        return;
    }
    char text[96];
    snprintf(text, sizeof text, "<span class=\"gaiji missing\" title=\"U+%04X\">\xE3\x80\x93</span>",
             (unsigned)point);
    out_text(out, text);
}

// A character from a reference or an entity.
static void out_point(PageWriter* w, OutFile* out, uint32_t point)
{
    if (is_gaiji_point(point)) {
        out_gaiji(w, out, point);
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
static PageTally* take_tally(TallyPool* pool, int page)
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
    if (w->page_behind != NULL) {
        if (out_open_behind(&w->page, path, w->page_behind) != 0)
            return -1;  // an earlier page failed, as the write-behind said
    } else if (out_open(&w->page, path) != 0) {
        fprintf(stderr, "dictbake-preview: cannot create %s\n", path);
        return -1;
    }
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

static bool page_is_full(int entries, long long read)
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

// The lines of the file as the pages take them: a key or term line that
// goes on over its soft breaks joined into one, and the lines the workers
// left unrendered rendered here. Called for each such line with the bytes
// of the file it took, and whether it began at the first line of a join
// (else at the line given last).
typedef int (*TakeLineFn)(void* arg, const RenderedLine* line, long long read, bool joined);

static int joiner_open(LineJoiner* j)
{
    memset(j, 0, sizeof *j);
    j->joined = (char*)malloc(JOIN_LIMIT + 1);
    j->rendered = (char*)malloc(RENDER_HERE_SIZE);
    return j->joined != NULL && j->rendered != NULL ? 0 : -1;
}

static void joiner_close(LineJoiner* j)
{
    free(j->joined);
    free(j->rendered);
}

// Renders text here and hands it on.
static int render_here(LineJoiner* j, const char* text, size_t length, bool ended, bool continued,
                       bool joined, TakeLineFn take, void* arg)
{
    size_t stored = render_html_line(text, length, ended, continued, j->rendered, RENDER_HERE_SIZE);
    if (stored == 0)  // RENDER_HERE_SIZE holds any read or joined line
        return -1;
    return take(arg, (const RenderedLine*)j->rendered, (long long)length + 1, joined);
}

// One line from the workers: joined to an unfinished key or term line,
// rendered here, or handed on as it is. 0, or what take returned.
static int join_line(LineJoiner* j, const RenderedLine* line, TakeLineFn take, void* arg)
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
static int join_end(LineJoiner* j, TakeLineFn take, void* arg)
{
    if (!j->joining)
        return 0;
    j->joining = false;
    return render_here(j, j->joined, j->joined_length, true, false, true, take, arg);
}

// --- a writer of pages --------------------------------------------------------

// The sorters of the records, which several writers may share: each hands
// them whole records only.
struct RecordSorters {
    LineSorter* sorter[2];  // keys, links
    PlatformSignal* lock[2];  // NULL with one writer
};

struct RecordSink {
    LineSorter* sorter;
    PlatformSignal* lock;
};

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
static PageWriter* writer_open(Preview* preview, TallyPool* tallies, RecordSink sinks[2])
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

// Hands the last records on and frees the writer. 0, or -1 when a sorter
// failed (it said why).
static int writer_close(PageWriter* w)
{
    int status = 0;
    for (OutFile* file : {&w->keys, &w->links})
        if (out_close(file) != 0)
            status = -1;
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
static void drop_page(PageWriter* w)
{
    if (w->page_open)
        out_close(&w->page);
    w->page_open = false;
    if (w->tally != NULL)
        give_tally(w->tallies, w->tally);
    w->tally = NULL;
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
        drop_page(w);
    if (out_behind_finish(behind) != 0)
        status = -1;
    free(behind);
    if (writer_close(w) != 0)
        status = -1;
    return status;
}

// --- the pass on several writers ---------------------------------------------------
//
// The page pass's own thread plans the pages: it follows the lines'
// kinds as a writer would, far enough to know where each entry and so
// each page begins, and hands the lines of each page to one of several
// writers, which write the pages side by side. A writer starts its page
// from the state the planner saw at the page's first line: the entries
// before it, an anchor still waiting for its line, an end of paragraph
// whose new entry is still to come. A text line that the workers could not
// sum up (sub-, superscript or no-break markup, whose state runs across
// lines) can leave the planner unsure whether a waiting anchor was taken
// or an entry's definition opened; when such a thing decides where a page
// begins, the writer of the page being planned gets the rest of the book
// and decides where its pages end itself.

// A batch of the renderers held while writers take its lines.
struct HeldBatch {
    const ChunkBatch* batch;
    ChunkHold hold;
    std::atomic<int> users;  // the planner and each range of lines handed out
};

enum MessageKind { MSG_PAGE, MSG_LINES, MSG_END_PAGE, MSG_CUT_PAGES, MSG_LAST, MSG_QUIT };

struct Message {
    MessageKind kind;
    // MSG_PAGE: the page, its tally and what its first line finds
    int page;
    PageTally* tally;
    long long entry_number;
    bool p_close_pending;
    char anchor[ID_SIZE];
    // MSG_LINES: the lines of batch from offset begin up to end
    HeldBatch* batch;
    size_t begin;
    size_t end;
};

struct PagePass;

struct Assembler {
    PagePass* pass;
    PageWriter* w;
    PlatformWorker thread;
    PlatformSignal* signal;
    Message queue[ASSEMBLER_QUEUE];
    unsigned taken;  // under signal
    unsigned given;
    int status;
};

struct PagePass {
    ChunkedPass chunks;
    PlatformSignal* held_lock;  // the spare HeldBatch records
    HeldBatch held[CHUNK_WORKERS_MAX * CHUNK_RING_MAX];
    HeldBatch* spare[CHUNK_WORKERS_MAX * CHUNK_RING_MAX];
    int spare_count;
    Assembler assemblers[ASSEMBLERS_MAX];
    int assembler_count;
    std::atomic<bool> failed;
};

static HeldBatch* hold_batch(PagePass* pass, const ChunkBatch* batch)
{
    platform_signal_lock(pass->held_lock);
    HeldBatch* held = pass->spare[--pass->spare_count];  // one for each batch of the rings
    platform_signal_unlock(pass->held_lock);
    held->batch = batch;
    held->hold = chunked_pass_hold(&pass->chunks);
    held->users.store(1);
    return held;
}

static void let_go(PagePass* pass, HeldBatch* held)
{
    if (held->users.fetch_sub(1) != 1)
        return;
    chunked_pass_release(&pass->chunks, held->hold);
    platform_signal_lock(pass->held_lock);
    pass->spare[pass->spare_count++] = held;
    platform_signal_unlock(pass->held_lock);
}

static void send(Assembler* a, const Message& message)
{
    platform_signal_lock(a->signal);
    while (a->given - a->taken == ASSEMBLER_QUEUE)
        platform_signal_wait(a->signal);
    a->queue[a->given % ASSEMBLER_QUEUE] = message;
    a->given++;
    platform_signal_wake(a->signal);
    platform_signal_unlock(a->signal);
}

static Message receive(Assembler* a)
{
    platform_signal_lock(a->signal);
    while (a->given == a->taken)
        platform_signal_wait(a->signal);
    Message message = a->queue[a->taken % ASSEMBLER_QUEUE];
    a->taken++;
    platform_signal_wake(a->signal);
    platform_signal_unlock(a->signal);
    return message;
}

static void fail(Assembler* a)
{
    if (a->status == 0)
        drop_page(a->w);
    a->status = -1;
    a->pass->failed.store(true);
}

// A writer's thread: the pages handed to it, message by message.
static void assembler_job(void* arg)
{
    Assembler* a = (Assembler*)arg;
    PageWriter* w = a->w;
    for (;;) {
        Message m = receive(a);
        switch (m.kind) {
        case MSG_PAGE:
            w->page_number = m.page;
            w->tally = m.tally;
            w->entry_number = m.entry_number;
            w->p_close_pending = m.p_close_pending;
            memcpy(w->anchor, m.anchor, sizeof w->anchor);
            w->in_body = true;
            w->cuts_pages = false;
            if (a->status != 0) {  // nothing more is written: the tally goes on
                give_tally(w->tallies, w->tally);
                w->tally = NULL;
            }
            break;
        case MSG_LINES: {
            const ChunkBatch* batch = m.batch->batch;
            for (size_t at = m.begin; at < m.end && a->status == 0;) {
                const RenderedLine* line = (const RenderedLine*)(batch->bytes + at);
                if (join_line(&w->joiner, line, write_line, w) != 0)
                    fail(a);
                at += line->size;
            }
            let_go(a->pass, m.batch);
            break;
        }
        case MSG_END_PAGE:
            if (a->status == 0) {
                close_block(w);
                if (close_page(w, true) != 0)
                    fail(a);
            }
            break;
        case MSG_CUT_PAGES: w->cuts_pages = true; break;
        case MSG_LAST:
            if (a->status == 0 && (join_end(&w->joiner, write_line, w) != 0 || end_pages(w) != 0))
                fail(a);
            break;
        case MSG_QUIT: return;
        }
    }
}

// Where a line of a held batch begins.
struct LinePos {
    HeldBatch* batch;
    size_t offset;
};

// The planner: the writer's state as far as it decides where entries and
// pages begin, and the lines not yet handed out.
struct Planner {
    BlockKind block;
    bool block_has_text;
    bool definition_open;
    bool definition_known;
    bool p_close_pending;
    bool line_known;  // whether a line is open and whether it is the block's first are known
    bool line_open;
    bool first_line;
    char anchor[ID_SIZE];
    bool anchor_known;
    long long entry_number;
    int page_entries;
    long long page_read;
    bool page_open;
    int page;

    bool in_body;
    bool body_ended;
    bool planning;  // else the writer of the last page planned decides
    Assembler* writer;  // of the page being planned
    LineJoiner joiner;
    LinePos line_at;    // the line given to the joiner
    LinePos join_at;    // the first line of the join going on
    LinePos next;       // the first line not handed out
    HeldBatch* held[CHUNK_WORKERS_MAX * CHUNK_RING_MAX];  // from next on
    int held_count;
    PagePass* pass;
    TallyPool* tallies;
};

// What a page begins with, for its writer.
struct PageStart {
    long long entry_number;
    bool p_close_pending;
    char anchor[ID_SIZE];
    bool anchor_known;
};

enum PlanStep { PLAN_ON, PLAN_NEW_PAGE, PLAN_UNSURE };

static void plan_close_block(Planner* p)
{
    if (p->block == BLOCK_NONE)
        return;
    p->block = BLOCK_NONE;
    p->line_known = true;  // the line is closed and its elements with it
    p->line_open = false;
    p->definition_open = false;
    p->definition_known = true;
}

// A block begins: PLAN_NEW_PAGE when it begins a page, PLAN_UNSURE when it
// does and the page's start is not known.
static PlanStep plan_start_block(Planner* p, BlockKind kind, const PageStart* start)
{
    plan_close_block(p);
    PlanStep step = PLAN_ON;
    if (p->page_open && page_is_full(p->page_entries, p->page_read)) {
        if (!start->anchor_known)
            return PLAN_UNSURE;
        step = PLAN_NEW_PAGE;
        p->page_open = false;
    }
    if (!p->page_open) {
        p->page_open = true;
        p->page_entries = 0;
        p->page_read = 0;
    }
    p->block = kind;
    p->block_has_text = false;
    p->definition_open = false;
    p->definition_known = true;
    p->line_known = true;
    p->line_open = false;
    p->first_line = true;
    return step;
}

static PlanStep plan_entry(Planner* p, const PageStart* start)
{
    PlanStep step = plan_start_block(p, BLOCK_ENTRY, start);
    p->entry_number++;
    p->page_entries++;
    return step;
}

static void plan_text(Planner* p, const RenderedLine* line)
{
    p->block_has_text = true;
    if (p->line_known && !(line->effects & LINE_EFFECT_UNKNOWN)) {
        unsigned effect = line_effect(line->effects, p->line_open, p->first_line);
        if (effect & LINE_EFFECT_OPENS) {
            p->anchor[0] = '\0';  // a line that opens takes the anchor waiting
            p->anchor_known = true;
            if (p->block == BLOCK_ENTRY) {
                p->definition_open = true;
                p->definition_known = true;
            }
        }
        p->line_open = (effect & LINE_EFFECT_LEAVES_OPEN) != 0;
        p->first_line = (effect & LINE_EFFECT_LEAVES_FIRST) != 0;
        return;
    }
    p->line_known = false;
    if (p->anchor[0] != '\0')
        p->anchor_known = false;  // taken or not
    if (p->block == BLOCK_ENTRY && !p->definition_open)
        p->definition_known = false;
}

// One line of the body as handle_line takes it, for where blocks begin.
static PlanStep plan_line(Planner* p, const RenderedLine* line, long long read, PageStart* start)
{
    start->entry_number = p->entry_number;
    start->p_close_pending = p->p_close_pending;
    memcpy(start->anchor, p->anchor, sizeof start->anchor);
    start->anchor_known = p->anchor_known;
    PlanStep step = PLAN_ON;
    bool done = false;
    if (p->p_close_pending && line->kind != LINE_IS_EMPTY) {
        p->p_close_pending = false;
        if (line->kind == LINE_IS_P_OPEN) {
            step = plan_entry(p, start);
            done = true;
        } else if (p->block == BLOCK_LEAD_IN) {
            plan_close_block(p);
        }
    }
    switch (done ? LINE_IS_EMPTY : line->kind) {
    case LINE_IS_START_MARKER:
        if (p->block == BLOCK_NONE)
            step = plan_start_block(p, BLOCK_LEAD_IN, start);
        p->line_open = false;
        break;
    case LINE_IS_END_MARKER: p->line_open = false; break;
    case LINE_IS_ANCHOR:
        memcpy(p->anchor, line->id, sizeof line->id);
        p->anchor_known = true;
        break;
    case LINE_IS_P_CLOSE: p->p_close_pending = true; break;
    case LINE_IS_P_OPEN:
        if (!(p->block == BLOCK_LEAD_IN && !p->block_has_text))
            step = plan_start_block(p, BLOCK_LEAD_IN, start);
        break;
    case LINE_IS_TERM:
        step = plan_entry(p, start);
        if (p->anchor_known && strcmp(p->anchor, line->id) == 0)
            p->anchor[0] = '\0';
        break;
    case LINE_IS_KEY:
        if (p->block == BLOCK_ENTRY && !p->definition_known)
            return PLAN_UNSURE;
        if (p->block != BLOCK_ENTRY || p->definition_open)
            step = plan_entry(p, start);
        break;
    case LINE_IS_DD_OPEN:
        if (p->block == BLOCK_ENTRY && !p->definition_open) {
            if (!p->definition_known)
                p->line_known = false;  // the first line was set anew, or not
            p->first_line = true;
            p->definition_open = true;
            p->definition_known = true;
        }
        break;
    case LINE_IS_ENTRY_CLOSE: plan_close_block(p); break;
    case LINE_IS_TEXT:
        if (p->block == BLOCK_NONE)
            step = plan_start_block(p, BLOCK_LEAD_IN, start);
        if (step != PLAN_UNSURE)
            plan_text(p, line);
        break;
    default: break;
    }
    if (step != PLAN_UNSURE)
        p->page_read += read;
    return step;
}

// Hands the lines from next up to at to the writer of the page planned.
static void hand_out_until(Planner* p, LinePos at)
{
    while (p->held_count > 0) {
        HeldBatch* held = p->held[0];
        bool last = held == at.batch;
        size_t end = last ? at.offset : held->batch->used;
        if (p->next.offset < end) {
            held->users.fetch_add(1);
            Message m;
            memset(&m, 0, sizeof m);
            m.kind = MSG_LINES;
            m.batch = held;
            m.begin = p->next.offset;
            m.end = end;
            send(p->writer, m);
        }
        p->next.offset = end;
        if (last && end < held->batch->used)
            return;
        let_go(p->pass, held);
        memmove(p->held, p->held + 1, sizeof p->held[0] * (size_t)--p->held_count);
        p->next = LinePos{p->held_count > 0 ? p->held[0] : NULL, 0};
        if (last)
            return;
    }
}

static Assembler* writer_of_page(Planner* p, int page)
{
    return &p->pass->assemblers[(page - 1) % p->pass->assembler_count];
}

static void begin_page(Planner* p, const PageStart* start)
{
    p->page++;
    p->writer = writer_of_page(p, p->page);
    Message m;
    memset(&m, 0, sizeof m);
    m.kind = MSG_PAGE;
    m.page = p->page;
    m.tally = take_tally(p->tallies, p->page);
    m.entry_number = start->entry_number;
    m.p_close_pending = start->p_close_pending;
    memcpy(m.anchor, start->anchor, sizeof m.anchor);
    send(p->writer, m);
}

static void send_kind(Assembler* a, MessageKind kind)
{
    Message m;
    memset(&m, 0, sizeof m);
    m.kind = kind;
    send(a, m);
}

// A line of the body, joined: where it begins decides the page it goes to.
static int plan_taken(void* arg, const RenderedLine* line, long long read, bool joined)
{
    Planner* p = (Planner*)arg;
    LinePos at = joined ? p->join_at : p->line_at;
    if (!p->in_body) {
        p->in_body = line->kind == LINE_IS_BODY_START;
        if (p->in_body) {
            p->next = LinePos{at.batch, at.offset + ((const RenderedLine*)(at.batch->batch->bytes + at.offset))->size};
            PageStart first;
            memset(&first, 0, sizeof first);
            begin_page(p, &first);
        } else {
            p->next = at;
        }
        return 0;
    }
    if (line->kind == LINE_IS_BODY_END) {
        hand_out_until(p, at);
        p->body_ended = true;
        return 1;
    }
    if (!p->planning)
        return 0;
    PageStart start;
    PlanStep step = plan_line(p, line, read, &start);
    if (step == PLAN_NEW_PAGE) {
        hand_out_until(p, at);
        send_kind(p->writer, MSG_END_PAGE);
        begin_page(p, &start);
    } else if (step == PLAN_UNSURE) {
        hand_out_until(p, at);
        send_kind(p->writer, MSG_CUT_PAGES);
        p->planning = false;
    }
    return 0;
}
// Plans the pages of the rendered lines and hands them to the writers.
static int plan_pages(PagePass* pass, Planner* p, const char* html_path)
{
    int status = 0;
    const ChunkBatch* batch;
    while (status == 0 && !pass->failed.load() && (batch = chunked_pass_next(&pass->chunks)) != NULL) {
        HeldBatch* held = hold_batch(pass, batch);
        p->held[p->held_count++] = held;
        if (p->held_count == 1)
            p->next = LinePos{held, 0};
        for (size_t at = 0; at < batch->used && status == 0;) {
            const RenderedLine* line = (const RenderedLine*)(batch->bytes + at);
            p->line_at = LinePos{held, at};
            status = join_line(&p->joiner, line, plan_taken, p);
            if (p->joiner.began)
                p->join_at = p->line_at;
            at += line->size;
        }
        if (status != 0 || !p->in_body)
            continue;
        hand_out_until(p, p->joiner.joining ? p->join_at : LinePos{held, batch->used});
    }
    if (status == 0 && p->in_body)
        status = join_end(&p->joiner, plan_taken, p);
    if (status >= 0 && p->in_body && !p->body_ended && p->held_count > 0) {
        HeldBatch* last = p->held[p->held_count - 1];
        hand_out_until(p, LinePos{last, last->batch->used});
    }
    for (int i = 0; i < p->held_count; i++)
        let_go(pass, p->held[i]);
    p->held_count = 0;
    if (status < 0)
        return -1;
    if (!p->in_body) {
        fprintf(stderr, "dictbake-preview: %s is no dictionary HTML of dictbake (no <dl>)\n",
                html_path);
        return -1;
    }
    send_kind(p->writer, MSG_LAST);
    return 0;
}

// Writers of pages for the processors: a quarter of them and one more,
// from two to four (on 15 processors four were quicker than three).
static int assembler_count(void)
{
    int count = preview_processors() / 4 + 1;
    return count < 2 ? 2 : count > ASSEMBLERS_MAX ? ASSEMBLERS_MAX : count;
}

static int write_pages_planned(Preview* preview, TallyPool* tallies, RecordSink sinks[2])
{
    PagePass* pass = new (std::nothrow) PagePass();
    Planner* planner = (Planner*)calloc(1, sizeof(Planner));
    bool ok = pass != NULL && planner != NULL && joiner_open(&planner->joiner) == 0;
    if (ok) {
        pass->held_lock = platform_signal_create();
        ok = pass->held_lock != NULL;
        for (int i = 0; i < CHUNK_WORKERS_MAX * CHUNK_RING_MAX; i++)
            pass->spare[pass->spare_count++] = &pass->held[i];
        pass->assembler_count = assembler_count();
        for (int i = 0; ok && i < pass->assembler_count; i++) {
            Assembler* a = &pass->assemblers[i];
            a->pass = pass;
            a->signal = platform_signal_create();
            a->w = writer_open(preview, tallies, sinks);
            ok = a->signal != NULL && a->w != NULL;
            if (ok)
                platform_worker_start(&a->thread, assembler_job, a);
        }
    }
    int status = -1;
    if (!ok) {
        fprintf(stderr, "dictbake-preview: out of memory\n");
    } else if (chunked_pass_open(&pass->chunks, preview->html_path, renderer_count(),
                                 PLANNED_RING) != 0) {
        fprintf(stderr, "dictbake-preview: cannot open %s\n", preview->html_path);
    } else {
        for (int i = 0; i < pass->assembler_count; i++)
            platform_worker_run(&pass->assemblers[i].thread);
        start_rendering(&pass->chunks);
        planner->pass = pass;
        planner->tallies = tallies;
        planner->planning = true;
        planner->anchor_known = true;
        status = plan_pages(pass, planner, preview->html_path);
        for (int i = 0; i < pass->assembler_count; i++)
            send_kind(&pass->assemblers[i], MSG_QUIT);
        for (int i = 0; i < pass->assembler_count; i++)
            platform_worker_wait(&pass->assemblers[i].thread);
        chunked_pass_end(&pass->chunks);
    }
    for (int i = 0; pass != NULL && i < pass->assembler_count; i++) {
        Assembler* a = &pass->assemblers[i];
        if (a->w != NULL) {
            platform_worker_stop(&a->thread);
            if (a->status != 0)
                status = -1;
            drop_page(a->w);  // one a failure elsewhere left open
            if (writer_close(a->w) != 0)
                status = -1;
        }
        if (a->signal != NULL)
            platform_signal_destroy(a->signal);
    }
    if (pass != NULL && pass->held_lock != NULL)
        platform_signal_destroy(pass->held_lock);
    if (planner != NULL)
        joiner_close(&planner->joiner);
    free(planner);
    delete pass;
    return status;
}

int write_pages(Preview* preview)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "pages.js");
    OutFile pages_js;
    if (out_open(&pages_js, path) != 0) {
        fprintf(stderr, "dictbake-preview: cannot create %s\n", path);
        return -1;
    }
    out_text(&pages_js, "// The first position id of each page, for the links.\nvar PREVIEW_PAGES = [\n");
    bool planned = preview_processors() >= MANY_CPUS;
    TallyPool* tallies = (TallyPool*)calloc(1, sizeof(TallyPool));
    RecordSink sinks[2] = {{preview->key_sorter, NULL}, {preview->link_sorter, NULL}};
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
    if (!ok)
        fprintf(stderr, "dictbake-preview: out of memory\n");
    else
        status = planned ? write_pages_planned(preview, tallies, sinks)
                         : write_pages_alone(preview, tallies, sinks);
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
