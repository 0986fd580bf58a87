// The rules of the pages in one place: what each line of the body and
// each piece of a text line does to the page being written. The writer of
// pages applies a step and writes what it says; the planner applies the
// same steps to follow the pages without writing them, and so finds where
// each page begins. Both start from a zeroed PageState (the state before
// the body's first line).
//
// The structure of a page (page_writer.cpp writes it):
//   lead-in   <div class="lead-in"> lines </div>
//   entry     <div class="entry" id=ID> <h2>term</h2> <ul class="keys">
//             keys </ul> <div class="definition"> lines </div> </div>
//   line      <div class="line"> text, with sub, sup, nobr and link
//             elements that go on across lines of the block </div>
// A block ends before the next begins; a page ends only where a block
// begins (page_is_full), never inside one.
#ifndef DICTBAKE_PREVIEW_PAGE_STATE_H
#define DICTBAKE_PREVIEW_PAGE_STATE_H

#include <cstring>

#include "preview/preview.h"
#include "preview/rendered_lines.h"

enum { PAGE_ID_SIZE = 32 };  // a position id or an "e" id, terminated

enum BlockKind { BLOCK_NONE, BLOCK_LEAD_IN, BLOCK_ENTRY };

// Inline elements open in the line being written.
struct OpenElements {
    bool sub;
    bool sup;
    bool nobr;
    bool link;
};

struct PageState {
    // The block being written.
    BlockKind block;
    bool block_has_text;
    bool keys_open;        // the list of an entry's keys
    bool definition_open;  // the definition of an entry
    bool line_open;
    bool first_line;  // no line of the definition or lead-in ended yet
    long indent;      // margin of the line to open
    OpenElements open;
    char anchor[PAGE_ID_SIZE];  // an anchor waiting for its line, or ""
    bool p_close_pending;       // "</p>": an entry without a term may follow
    long long entry_number;     // entries before, and the one being written

    // The page, for the planner: it ends before a block once page_is_full.
    bool page_open;
    int page_entries;
    long long page_read;  // bytes of the HTML file taken into the page
};

// Whether a page of entries entries that took read bytes of the file
// takes no further block.
inline bool page_is_full(const PageLimits* limits, int entries, long long read);

// What was open when a block or a line ended: what is to be closed.
struct OpenParts {
    bool ends;  // something ended at all
    bool line_open;
    OpenElements open;
    bool keys_open;
    bool definition_open;
};

enum LineAction {
    LINE_DOES_NOTHING_MORE,
    LINE_STARTS_MARKER,  // a marker element, after the line that ended (line_end)
    LINE_ENDS_MARKER,
    LINE_ADDS_KEY,       // a key of the entry, the first of its list when key_list_opens
    LINE_OPENS_DEFINITION,  // after the list of keys when key_list_closes
    LINE_HAS_TEXT,       // the pieces follow, each taken by piece_step
};

// What one line of the body does, in order: a block ends (ended), the
// page ends (new_page, only when planning), a block begins (begins; an
// entry with this line as its term when with_term), then the line's own
// action.
struct LineStep {
    OpenParts ended;
    bool new_page;
    BlockKind begins;
    bool with_term;
    LineAction action;
    OpenParts line_end;    // LINE_STARTS_MARKER, LINE_ENDS_MARKER
    bool key_list_opens;   // LINE_ADDS_KEY
    bool key_list_closes;  // LINE_OPENS_DEFINITION
};

// Applies a line of the body to s and says what it does. With planning
// (the limits of a page, else NULL) the pages are followed too
// (page_open, page_entries, page_read; the line took read bytes of the
// file) and new_page is set where one begins.
inline void line_step(PageState* s, const RenderedLine* line, long long read,
               const PageLimits* planning, LineStep* step);

// What one piece of a text line does, in order: the definition of the
// entry opens (after its list of keys when keys_close), a line opens
// (with the indent and the anchor that were waiting: anchor is "" for
// none) and the elements that were open (reopen), the link open ends
// (link_closes, before a link opens), the piece is written (write; a RUN
// from skip on, its leading blanks left out; an element's tag only when
// it changes on an open line), the line ends.
struct PieceStep {
    bool opens_definition;
    bool keys_close;
    bool opens_line;
    long indent;
    char anchor[PAGE_ID_SIZE];
    OpenElements reopen;
    bool link_closes;
    bool write;
    uint32_t skip;
    OpenParts line_end;  // ends: the line ends after the piece
};

// Applies a piece of a text line to s and says what it does.
inline void piece_step(PageState* s, const Piece* piece, PieceStep* step);

// Applies every piece of a text line (its length bytes of pieces) to s,
// as piece_step does, for one that writes nothing (the planner).
inline void text_line_step(PageState* s, const unsigned char* pieces, size_t length);

// The block open ends (at the end of a page or of the book).
inline void end_block_step(PageState* s, OpenParts* closed);

// The state that the first line of a page finds, from the state before
// that line: the block of the page before is closed there.
inline void page_start_state(PageState* s);

// --- the steps ----------------------------------------------------------------
// Defined here, so that the writer and the planner each get them compiled
// into their own loops (the planner keeps none of what a step says).

inline bool page_is_full(const PageLimits* limits, int entries, long long read)
{
    return entries >= limits->entries || (entries > 0 && read >= limits->bytes);
}

// --- lines of a block ----------------------------------------------------------

// The line ends (when one is open), its elements with it; the next opens
// without an indent.
inline void page_end_line(PageState* s, OpenParts* closed)
{
    closed->ends = s->line_open;
    closed->line_open = s->line_open;
    closed->open = s->open;
    s->line_open = false;
    s->open.link = false;
    s->indent = 0;
}

// The block ends: its line, its elements, the list of keys and the
// definition.
inline void page_close_block(PageState* s, OpenParts* closed)
{
    if (s->block == BLOCK_NONE)
        return;
    page_end_line(s, closed);
    closed->ends = true;
    closed->keys_open = s->keys_open;
    closed->definition_open = s->definition_open;
    s->open = OpenElements{};
    s->block = BLOCK_NONE;
    s->keys_open = false;
    s->definition_open = false;
}

inline void end_block_step(PageState* s, OpenParts* closed)
{
    closed->ends = false;
    page_close_block(s, closed);
}

inline void page_start_state(PageState* s)
{
    OpenParts closed;
    page_close_block(s, &closed);
}

// A block begins, on a new page when planning finds this one full.
inline void page_start_block(PageState* s, BlockKind kind, const PageLimits* planning, LineStep* step)
{
    page_close_block(s, &step->ended);
    if (planning != NULL) {
        if (s->page_open && page_is_full(planning, s->page_entries, s->page_read)) {
            step->new_page = true;
            s->page_open = false;
        }
        if (!s->page_open) {
            s->page_open = true;
            s->page_entries = 0;
            s->page_read = 0;
        }
    }
    step->begins = kind;
    s->block = kind;
    s->block_has_text = false;
    s->first_line = true;
    s->indent = 0;
}

inline void page_start_entry(PageState* s, const RenderedLine* term, const PageLimits* planning, LineStep* step)
{
    page_start_block(s, BLOCK_ENTRY, planning, step);
    s->entry_number++;
    s->page_entries++;
    step->with_term = term != NULL;
    if (term != NULL && strcmp(s->anchor, term->id) == 0)
        s->anchor[0] = '\0';  // the entry carries the anchor's id
}

// Ends the list of keys and opens the definition of an entry, once.
// True when it opened.
inline bool page_open_definition(PageState* s, bool* keys_close)
{
    if (s->definition_open)
        return false;
    *keys_close = s->keys_open;
    s->keys_open = false;
    s->definition_open = true;
    return true;
}

inline void page_take_line(PageState* s, const RenderedLine* line, const PageLimits* planning, LineStep* step)
{
    if (s->p_close_pending && line->kind != LINE_IS_EMPTY) {
        s->p_close_pending = false;
        if (line->kind == LINE_IS_P_OPEN) {
            page_start_entry(s, NULL, planning, step);
            return;
        }
        if (s->block == BLOCK_LEAD_IN)
            page_close_block(s, &step->ended);
    }
    switch (line->kind) {
    case LINE_IS_EMPTY:
    case LINE_IS_BODY_START:
    case LINE_IS_BODY_END: return;
    case LINE_IS_START_MARKER:
    case LINE_IS_END_MARKER: {
        bool start = line->kind == LINE_IS_START_MARKER;
        if (s->block == BLOCK_NONE) {
            if (!start)
                return;  // an end marker outside a block shows nothing
            page_start_block(s, BLOCK_LEAD_IN, planning, step);
        }
        page_end_line(s, &step->line_end);
        step->action = start ? LINE_STARTS_MARKER : LINE_ENDS_MARKER;
        return;
    }
    case LINE_IS_ANCHOR:
        memcpy(s->anchor, line->id, sizeof line->id);
        return;
    case LINE_IS_P_CLOSE: s->p_close_pending = true; return;
    case LINE_IS_P_OPEN:
        if (s->block != BLOCK_LEAD_IN || s->block_has_text)
            page_start_block(s, BLOCK_LEAD_IN, planning, step);
        return;
    case LINE_IS_TERM: page_start_entry(s, line, planning, step); return;
    case LINE_IS_KEY:
        if (s->block != BLOCK_ENTRY || s->definition_open)
            page_start_entry(s, NULL, planning, step);  // keys without a term of their own
        step->action = LINE_ADDS_KEY;
        step->key_list_opens = !s->keys_open;
        s->keys_open = true;
        return;
    case LINE_IS_DD_OPEN:
        if (s->block == BLOCK_ENTRY && page_open_definition(s, &step->key_list_closes)) {
            step->action = LINE_OPENS_DEFINITION;
            s->first_line = true;
        }
        return;
    case LINE_IS_ENTRY_CLOSE: page_close_block(s, &step->ended); return;
    case LINE_IS_TEXT:
        if (s->block == BLOCK_NONE)
            page_start_block(s, BLOCK_LEAD_IN, planning, step);
        s->block_has_text = true;
        step->action = LINE_HAS_TEXT;
        return;
    }
}

inline void line_step(PageState* s, const RenderedLine* line, long long read, const PageLimits* planning,
               LineStep* step)
{
    memset(step, 0, sizeof *step);
    page_take_line(s, line, planning, step);
    if (planning != NULL)
        s->page_read += read;  // after the page that the line may begin
}

// --- pieces of a text line -----------------------------------------------------

// Opens the line when its first content comes.
inline void page_begin_line(PageState* s, PieceStep* step)
{
    if (s->line_open)
        return;
    if (s->block == BLOCK_ENTRY)
        step->opens_definition = page_open_definition(s, &step->keys_close);
    step->opens_line = true;
    step->indent = s->indent;
    step->anchor[0] = '\0';
    if (s->anchor[0] != '\0') {
        memcpy(step->anchor, s->anchor, sizeof step->anchor);
        s->anchor[0] = '\0';
    }
    step->reopen = s->open;
    s->line_open = true;
}

// An element turns on or off; its tag is written on an open line.
inline void page_switch_element(PageState* s, bool* flag, bool on, PieceStep* step)
{
    if (*flag == on)
        return;
    if (on)
        page_begin_line(s, step);
    step->write = s->line_open;
    *flag = on;
}

inline void piece_step(PageState* s, const Piece* piece, PieceStep* step)
{
    step->opens_definition = false;
    step->keys_close = false;
    step->opens_line = false;
    step->link_closes = false;
    step->write = false;
    step->skip = 0;
    step->line_end.ends = false;
    switch (piece->kind) {
    case PIECE_RUN: {
        uint32_t skip = 0;
        if (!s->line_open)  // blanks before the line's content open nothing
            while (skip < piece->length && piece->bytes[skip] == ' ')
                skip++;
        if (skip < piece->length) {
            page_begin_line(s, step);
            step->write = true;
            step->skip = skip;
        }
        return;
    }
    case PIECE_CHAR:
    case PIECE_UNDECODABLE:
        page_begin_line(s, step);
        step->write = true;
        return;
    case PIECE_BREAK:
        // An empty line is kept as a blank line, except the first of a
        // definition (the term has taken its text).
        if (!s->line_open && !s->first_line)
            page_begin_line(s, step);
        page_end_line(s, &step->line_end);
        s->first_line = false;
        return;
    case PIECE_INDENT:
        if (!s->line_open)
            s->indent = piece->number > 1 ? piece->number - 1 : 0;
        return;
    case PIECE_LINK_OPEN:
        page_begin_line(s, step);
        step->link_closes = s->open.link;
        step->write = true;
        s->open.link = true;
        return;
    case PIECE_LINK_CLOSE:
        step->write = s->open.link && s->line_open;
        s->open.link = false;
        return;
    case PIECE_SUB_OPEN: page_switch_element(s, &s->open.sub, true, step); return;
    case PIECE_SUB_CLOSE: page_switch_element(s, &s->open.sub, false, step); return;
    case PIECE_SUP_OPEN: page_switch_element(s, &s->open.sup, true, step); return;
    case PIECE_SUP_CLOSE: page_switch_element(s, &s->open.sup, false, step); return;
    case PIECE_NOBR_OPEN: page_switch_element(s, &s->open.nobr, true, step); return;
    case PIECE_NOBR_CLOSE: page_switch_element(s, &s->open.nobr, false, step); return;
    }
}

inline void text_line_step(PageState* s, const unsigned char* pieces, size_t length)
{
    const unsigned char* end = pieces + length;
    for (const unsigned char* p = pieces; p < end;) {
        Piece piece;
        p = next_piece(p, &piece);
        PieceStep step;
        piece_step(s, &piece, &step);
    }
}

#endif
