// The rules of the pages; see page_state.h.
#include "preview/page_state.h"

#include <cstring>

#include "preview/preview.h"

bool page_is_full(const PageLimits* limits, int entries, long long read)
{
    return entries >= limits->entries || (entries > 0 && read >= limits->bytes);
}

// --- lines of a block ----------------------------------------------------------

// The line ends (when one is open), its elements with it; the next opens
// without an indent.
static void end_line(PageState* s, OpenParts* closed)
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
static void close_block(PageState* s, OpenParts* closed)
{
    if (s->block == BLOCK_NONE)
        return;
    end_line(s, closed);
    closed->ends = true;
    closed->keys_open = s->keys_open;
    closed->definition_open = s->definition_open;
    s->open = OpenElements{};
    s->block = BLOCK_NONE;
    s->keys_open = false;
    s->definition_open = false;
}

void end_block_step(PageState* s, OpenParts* closed)
{
    closed->ends = false;
    close_block(s, closed);
}

void page_start_state(PageState* s)
{
    OpenParts closed;
    close_block(s, &closed);
}

// A block begins, on a new page when planning finds this one full.
static void start_block(PageState* s, BlockKind kind, const PageLimits* planning, LineStep* step)
{
    close_block(s, &step->ended);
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

static void start_entry(PageState* s, const RenderedLine* term, const PageLimits* planning, LineStep* step)
{
    start_block(s, BLOCK_ENTRY, planning, step);
    s->entry_number++;
    s->page_entries++;
    step->with_term = term != NULL;
    if (term != NULL && strcmp(s->anchor, term->id) == 0)
        s->anchor[0] = '\0';  // the entry carries the anchor's id
}

// Ends the list of keys and opens the definition of an entry, once.
// True when it opened.
static bool open_definition(PageState* s, bool* keys_close)
{
    if (s->definition_open)
        return false;
    *keys_close = s->keys_open;
    s->keys_open = false;
    s->definition_open = true;
    return true;
}

static void take_line(PageState* s, const RenderedLine* line, const PageLimits* planning, LineStep* step)
{
    if (s->p_close_pending && line->kind != LINE_IS_EMPTY) {
        s->p_close_pending = false;
        if (line->kind == LINE_IS_P_OPEN) {
            start_entry(s, NULL, planning, step);
            return;
        }
        if (s->block == BLOCK_LEAD_IN)
            close_block(s, &step->ended);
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
            start_block(s, BLOCK_LEAD_IN, planning, step);
        }
        end_line(s, &step->line_end);
        step->action = start ? LINE_STARTS_MARKER : LINE_ENDS_MARKER;
        return;
    }
    case LINE_IS_ANCHOR:
        memcpy(s->anchor, line->id, sizeof line->id);
        return;
    case LINE_IS_P_CLOSE: s->p_close_pending = true; return;
    case LINE_IS_P_OPEN:
        if (s->block != BLOCK_LEAD_IN || s->block_has_text)
            start_block(s, BLOCK_LEAD_IN, planning, step);
        return;
    case LINE_IS_TERM: start_entry(s, line, planning, step); return;
    case LINE_IS_KEY:
        if (s->block != BLOCK_ENTRY || s->definition_open)
            start_entry(s, NULL, planning, step);  // keys without a term of their own
        step->action = LINE_ADDS_KEY;
        step->key_list_opens = !s->keys_open;
        s->keys_open = true;
        return;
    case LINE_IS_DD_OPEN:
        if (s->block == BLOCK_ENTRY && open_definition(s, &step->key_list_closes)) {
            step->action = LINE_OPENS_DEFINITION;
            s->first_line = true;
        }
        return;
    case LINE_IS_ENTRY_CLOSE: close_block(s, &step->ended); return;
    case LINE_IS_TEXT:
        if (s->block == BLOCK_NONE)
            start_block(s, BLOCK_LEAD_IN, planning, step);
        s->block_has_text = true;
        step->action = LINE_HAS_TEXT;
        return;
    }
}

void line_step(PageState* s, const RenderedLine* line, long long read, const PageLimits* planning,
               LineStep* step)
{
    memset(step, 0, sizeof *step);
    take_line(s, line, planning, step);
    if (planning != NULL)
        s->page_read += read;  // after the page that the line may begin
}

// --- pieces of a text line -----------------------------------------------------

// Opens the line when its first content comes.
static void begin_line(PageState* s, PieceStep* step)
{
    if (s->line_open)
        return;
    if (s->block == BLOCK_ENTRY)
        step->opens_definition = open_definition(s, &step->keys_close);
    step->opens_line = true;
    step->indent = s->indent;
    memcpy(step->anchor, s->anchor, sizeof step->anchor);
    s->anchor[0] = '\0';
    step->reopen = s->open;
    s->line_open = true;
}

// An element turns on or off; its tag is written on an open line.
static void switch_element(PageState* s, bool* flag, bool on, PieceStep* step)
{
    if (*flag == on)
        return;
    if (on)
        begin_line(s, step);
    step->write = s->line_open;
    *flag = on;
}

void piece_step(PageState* s, const Piece* piece, PieceStep* step)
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
            begin_line(s, step);
            step->write = true;
            step->skip = skip;
        }
        return;
    }
    case PIECE_CHAR:
    case PIECE_UNDECODABLE:
        begin_line(s, step);
        step->write = true;
        return;
    case PIECE_BREAK:
        // An empty line is kept as a blank line, except the first of a
        // definition (the term has taken its text).
        if (!s->line_open && !s->first_line)
            begin_line(s, step);
        end_line(s, &step->line_end);
        s->first_line = false;
        return;
    case PIECE_INDENT:
        if (!s->line_open)
            s->indent = piece->number > 1 ? piece->number - 1 : 0;
        return;
    case PIECE_LINK_OPEN:
        begin_line(s, step);
        step->link_closes = s->open.link;
        step->write = true;
        s->open.link = true;
        return;
    case PIECE_LINK_CLOSE:
        step->write = s->open.link && s->line_open;
        s->open.link = false;
        return;
    case PIECE_SUB_OPEN: switch_element(s, &s->open.sub, true, step); return;
    case PIECE_SUB_CLOSE: switch_element(s, &s->open.sub, false, step); return;
    case PIECE_SUP_OPEN: switch_element(s, &s->open.sup, true, step); return;
    case PIECE_SUP_CLOSE: switch_element(s, &s->open.sup, false, step); return;
    case PIECE_NOBR_OPEN: switch_element(s, &s->open.nobr, true, step); return;
    case PIECE_NOBR_CLOSE: switch_element(s, &s->open.nobr, false, step); return;
    }
}
