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
bool page_is_full(const PageLimits* limits, int entries, long long read);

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
void line_step(PageState* s, const RenderedLine* line, long long read,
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
void piece_step(PageState* s, const Piece* piece, PieceStep* step);

// The block open ends (at the end of a page or of the book).
void end_block_step(PageState* s, OpenParts* closed);

// The state that the first line of a page finds, from the state before
// that line: the block of the page before is closed there.
void page_start_state(PageState* s);

#endif
