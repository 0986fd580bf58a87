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
// classified, text decoded and escaped); a planner follows the pages
// (page_planner.cpp) and hands the lines of each page to one of the
// writers of pages, which put them together in file order and render
// themselves only the key and term lines they join and lines too large
// for a batch. The rules of what a line does to a page are page_state.h's;
// here they are written out. A page's counts and first cases are kept in
// its tally and added to the preview's in page order.
#include "preview/page_writer.h"

#include "preview/page_assembly.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "io/chunked_pass.h"
#include "platform/platform.h"
#include "preview/book_html.h"
#include "preview/external_sort.h"
#include "preview/gaiji_guesses.h"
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
    OutFile keys;
    OutFile links;
    int page_number;  // of the page open, or of the next one
    bool page_open;
    bool in_body;     // the lines after "<dl>"
    LineJoiner joiner;

    PageState state;  // the rules' state (page_state.h)
    Place place;      // the entry being written
    size_t id_length;       // of place.id
    size_t heading_length;  // of place.heading
    bool last_key_notation;  // the entry's last key was of type 表記
    char last_key[KEY_TEXT_SIZE];
};

const char LEAD_IN_HEADING[] = "(lead-in)";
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
    out_gaiji_missing(out, point);
}

// A character from a reference or an entity.
static void out_point(PageWriter* w, OutFile* out, uint32_t point)
{
    if (is_gaiji_point(point)) {
        out_gaiji(w, out, point);
    } else if (is_private_use_point(point)) {
        out_gaiji_missing(out, point);  // no gaiji of any book has it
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

static void out_definition_open(PageWriter* w, bool keys_close)
{
    if (keys_close)
        out_text(&w->page, "</ul>\n");
    out_text(&w->page, "<div class=\"definition\">\n");
}

// A line opens, with its margin, the anchor that waited for it and the
// elements that go on from the line before.
static void out_line_open(PageWriter* w, const PieceStep* step)
{
    OutFile* out = &w->page;
    if (step->opens_definition)
        out_definition_open(w, step->keys_close);
    if (step->indent > 0 && step->indent <= INDENT_CLASSES) {
        out_text(out, "<div class=\"line i");
        out_number(out, step->indent);
        out_text(out, "\">");
    } else if (step->indent > 0) {
        out_text(out, "<div class=\"line\" style=\"margin-left:");
        out_number(out, step->indent);
        out_text(out, "em\">");
    } else {
        out_text(out, "<div class=\"line\">");
    }
    if (step->anchor[0] != '\0') {
        out_text(out, "<span class=\"anchor\" id=\"");
        out_text(out, step->anchor);
        out_text(out, "\"></span>");
        record_id(w, step->anchor, strlen(step->anchor));
    }
    if (step->reopen.sub)
        out_text(out, "<sub>");
    if (step->reopen.sup)
        out_text(out, "<sup>");
    if (step->reopen.nobr)
        out_text(out, "<span class=\"nobr\">");
}

// The line that ends, with its elements; then the block's lists.
static void out_closed(PageWriter* w, const OpenParts* closed, bool block)
{
    OutFile* out = &w->page;
    if (closed->line_open) {
        if (closed->open.link)
            out_text(out, "</a>");
        if (closed->open.nobr)
            out_text(out, "</span>");
        if (closed->open.sup)
            out_text(out, "</sup>");
        if (closed->open.sub)
            out_text(out, "</sub>");
        out_text(out, "</div>\n");
    }
    if (!block)
        return;
    if (closed->keys_open)
        out_text(out, "</ul>\n");
    if (closed->definition_open)
        out_text(out, "</div>\n");
    out_text(out, "</div>\n");
}

// A piece of a text line that the rules say is written.
static void out_piece(PageWriter* w, const Piece* piece, uint32_t skip)
{
    OutFile* out = &w->page;
    switch (piece->kind) {
    case PIECE_RUN: out_bytes(out, piece->bytes + skip, piece->length - skip); break;
    case PIECE_CHAR: out_point(w, out, piece->point); break;
    case PIECE_UNDECODABLE: out_undecodable(w, out, piece); break;
    case PIECE_LINK_OPEN: {
        char id[POSITION_ID_LENGTH + 1];
        memcpy(id, piece->bytes, POSITION_ID_LENGTH);
        id[POSITION_ID_LENGTH] = '\0';
        out_text(out, "<a class=\"link\" href=\"#");
        out_text(out, id);
        out_text(out, "\">");
        record_link(w, id);
        break;
    }
    case PIECE_LINK_CLOSE: out_text(out, "</a>"); break;
    case PIECE_SUB_OPEN: out_text(out, "<sub>"); break;
    case PIECE_SUB_CLOSE: out_text(out, "</sub>"); break;
    case PIECE_SUP_OPEN: out_text(out, "<sup>"); break;
    case PIECE_SUP_CLOSE: out_text(out, "</sup>"); break;
    case PIECE_NOBR_OPEN: out_text(out, "<span class=\"nobr\">"); break;
    case PIECE_NOBR_CLOSE: out_text(out, "</span>"); break;
    case PIECE_BREAK:
    case PIECE_INDENT: break;
    }
}

// The pieces of a text line of a definition or a lead-in.
static void out_block_pieces(PageWriter* w, const unsigned char* pieces, size_t length)
{
    const unsigned char* end = pieces + length;
    for (const unsigned char* p = pieces; p < end;) {
        Piece piece;
        p = next_piece(p, &piece);
        PieceStep step;
        piece_step(&w->state, &piece, &step);
        if (step.opens_line)
            out_line_open(w, &step);
        if (step.link_closes)
            out_text(&w->page, "</a>");
        if (step.write)
            out_piece(w, &piece, step.skip);
        if (step.line_end.ends)
            out_closed(w, &step.line_end, false);
    }
}

// --- the tallies of the pages -------------------------------------------------

// The tallies of the pages being written: handed out in page order and
// added to the preview in page order, whichever writer ends its page
// first. The pages handed out are at most TALLY_SLOTS ahead of the last
// one added, so done[] holds each in a slot of its own.
struct TallyPool {
    PlatformSignal* signal;
    Preview* preview;
    OutFile* pages_js;
    PageTally* spare[TALLY_SLOTS];
    int spare_count;
    PageTally* done[TALLY_SLOTS];  // by page % TALLY_SLOTS
    int next_page;                 // the next to add
};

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
    platform_signal_lock(pool->signal);
    while (pool->spare_count == 0)
        platform_signal_wait(pool->signal);  // a writer inline gives its tally back at once
    PageTally* tally = pool->spare[--pool->spare_count];
    platform_signal_unlock(pool->signal);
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
    platform_signal_lock(pool->signal);
    pool->done[tally->page % TALLY_SLOTS] = tally;
    PageTally* next;
    while ((next = pool->done[pool->next_page % TALLY_SLOTS]) != NULL &&
           next->page == pool->next_page) {
        add_tally(pool, next);
        pool->done[pool->next_page % TALLY_SLOTS] = NULL;
        pool->spare[pool->spare_count++] = next;
        pool->next_page++;
    }
    platform_signal_wake(pool->signal);
    platform_signal_unlock(pool->signal);
}

// --- pages and blocks ------------------------------------------------------

static int open_page(PageWriter* w)
{
    Preview* preview = w->preview;
    int page = w->page_number;
    char name[32];
    char path[PREVIEW_PATH_SIZE];
    page_file_name(name, sizeof name, page);
    preview_path(path, sizeof path, name);
    if (out_create(&w->page, path) != 0)
        return -1;
    char subtitle[32];
    snprintf(subtitle, sizeof subtitle, u8"%dページ", page);
    out_page_head(&w->page, preview, subtitle);
    out_pager(&w->page, page, true);  // preview.js hides "next" on the last page
    out_text(&w->page, "</nav>\n");
    w->tally->main_start = w->page.written;
    out_text(&w->page, "<main>\n");
    w->page_open = true;
    return 0;
}

static int close_page(PageWriter* w, bool has_next)
{
    OutFile* out = &w->page;
    out_page_symbols(out, &w->preview->gaiji, &w->marks);
    out_text(out, "</main>\n");
    w->tally->main_end = out->written;
    out_foot_bar(out, w->page_number, has_next);
    out_text(out, "<script src=\"pages.js\"></script>\n"
                  "<script src=\"gaiji.js\"></script>\n<script src=\"preview.js\"></script>\n"
                  "</body>\n</html>\n");
    w->page_open = false;
    give_tally(w->tallies, w->tally);
    w->tally = NULL;
    int status = out_close(out);
    if (status != 0)
        fprintf(stderr, "dictbake-preview: cannot write %s\n", out->path);
    return status;
}

static void start_lead_in(PageWriter* w)
{
    out_text(&w->page, "<div class=\"lead-in\">\n");
    memset(&w->place, 0, sizeof w->place);
    snprintf(w->place.heading, sizeof w->place.heading, "%s", LEAD_IN_HEADING);
    w->heading_length = strlen(w->place.heading);
    w->id_length = 0;
    w->place.page = w->page_number;
}

// An entry: with its term line, or, term NULL, without a term.
static void start_entry(PageWriter* w, const RenderedLine* term)
{
    w->tally->entries++;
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
    } else {
        snprintf(w->place.id, sizeof w->place.id, "e%lld", w->state.entry_number);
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
    out_folded_gaiji(out, &w->preview->gaiji, line_folded(line), line->folded_length);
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

static void write_key(PageWriter* w, const RenderedLine* line, bool list_opens)
{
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
    if (list_opens)
        out_text(out, "<ul class=\"keys\">");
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
}

// --- the lines of the file ---------------------------------------------------

// One line of the body, as the rules take it; 0, or -1 when a page cannot
// be written.
static int write_body_line(PageWriter* w, const RenderedLine* line)
{
    LineStep step;
    line_step(&w->state, line, 0, NULL, &step);
    assert(!step.new_page);
    if (step.ended.ends)
        out_closed(w, &step.ended, true);
    if (step.begins != BLOCK_NONE) {
        if (!w->page_open && open_page(w) != 0)
            return -1;
        w->last_key_notation = false;
        if (step.begins == BLOCK_LEAD_IN)
            start_lead_in(w);
        else
            start_entry(w, step.with_term ? line : NULL);
    }
    switch (step.action) {
    case LINE_DOES_NOTHING_MORE: break;
    case LINE_STARTS_MARKER:
    case LINE_ENDS_MARKER:
        out_closed(w, &step.line_end, false);
        out_text(&w->page, step.action == LINE_STARTS_MARKER
                               ? "<div class=\"marker\" data-code=\"1F02\" hidden></div>\n"
                               : "<div class=\"marker\" data-code=\"1F03\" hidden></div>\n");
        break;
    case LINE_ADDS_KEY: write_key(w, line, step.key_list_opens); break;
    case LINE_OPENS_DEFINITION: out_definition_open(w, step.key_list_closes); break;
    case LINE_HAS_TEXT: out_block_pieces(w, line_pieces(line), line->pieces_length); break;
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
static int write_line(void* arg, const RenderedLine* line, long long, bool)
{
    PageWriter* w = (PageWriter*)arg;
    if (!w->in_body) {
        w->in_body = line->kind == LINE_IS_BODY_START;
        return 0;
    }
    if (line->kind == LINE_IS_BODY_END)
        return 1;
    return write_body_line(w, line);
}

// The block open ends, and the page with it.
static int end_page(PageWriter* w, bool has_next)
{
    OpenParts closed;
    end_block_step(&w->state, &closed);
    if (closed.ends)
        out_closed(w, &closed, true);
    if (!w->page_open && open_page(w) != 0)  // an empty book still has its first page
        return -1;
    return close_page(w, has_next);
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

void writer_begin_page(PageWriter* w, int page, PageTally* tally, const PageState* before)
{
    w->page_number = page;
    w->tally = tally;
    w->state = *before;
    page_start_state(&w->state);
    w->in_body = true;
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

int writer_take_line(PageWriter* w, const RenderedLine* line)
{
    return write_line(w, line, 0, false);
}

int writer_end_page(PageWriter* w)
{
    return join_end(&w->joiner, write_line, w) != 0 ? -1 : end_page(w, true);
}

int writer_end_book(PageWriter* w)
{
    return join_end(&w->joiner, write_line, w) != 0 ? -1 : end_page(w, false);
}

int write_pages(Preview* preview)
{
    char path[PREVIEW_PATH_SIZE];
    preview_path(path, sizeof path, "pages.js");
    OutFile pages_js;
    if (out_create(&pages_js, path) != 0)
        return -1;
    out_text(&pages_js, "// The first position id of each page, for the links.\nvar PREVIEW_PAGES = [\n");
    TallyPool* tallies = (TallyPool*)calloc(1, sizeof(TallyPool));
    RecordSink sinks[2] = {{preview->key_sorter, NULL, false}, {preview->link_sorter, NULL, false}};
    bool ok = tallies != NULL;
    if (ok) {
        // The planner takes the tallies and the writers give them back;
        // several writers share the sorters.
        tallies->preview = preview;
        tallies->pages_js = &pages_js;
        tallies->next_page = 1;
        for (int i = 0; ok && i < TALLY_SLOTS; i++) {
            PageTally* tally = (PageTally*)calloc(1, sizeof(PageTally));
            ok = tally != NULL;
            if (ok)
                tallies->spare[tallies->spare_count++] = tally;
        }
        tallies->signal = ok ? platform_signal_create() : NULL;
        ok = tallies->signal != NULL;
        for (int r = 0; ok && r < 2 && preview->budget.page_writers > 1; r++) {
            sinks[r].lock = platform_signal_create();
            ok = sinks[r].lock != NULL;
        }
    }
    int status = -1;
    if (!ok)
        fprintf(stderr, "dictbake-preview: out of memory\n");
    else
        status = plan_and_write_pages(preview, tallies, sinks);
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
