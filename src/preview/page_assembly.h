// What the page pass's two forms share (page_writer.cpp): the lines of the
// HTML file joined as the pages take them, the tallies of the pages, and
// a writer of pages. With one writer it decides where its pages end
// itself; with several (page_planner.cpp) a planner tells each writer
// where its pages begin and end.
#ifndef DICTBAKE_PREVIEW_PAGE_ASSEMBLY_H
#define DICTBAKE_PREVIEW_PAGE_ASSEMBLY_H

#include "io/chunked_pass.h"
#include "platform/platform.h"
#include "preview/preview.h"
#include "preview/rendered_lines.h"

enum { PAGE_ID_SIZE = 32 };  // a position id or an "e" id, terminated

// --- the lines, joined ---------------------------------------------------------

// The lines of the file as the pages take them: a key or term line that
// goes on over its soft breaks joined into one, and the lines the workers
// left unrendered rendered here. Called for each such line with the bytes
// of the file it took, and whether it began at the first line of a join
// (else at the line given last).
typedef int (*TakeLineFn)(void* arg, const RenderedLine* line, long long read, bool joined);

struct LineJoiner {
    char* joined;  // an unfinished key or term line and the lines after it
    size_t joined_length;
    bool joining;
    bool began;      // the line given last began a join
    char* rendered;  // a line rendered here, in rendered_size bytes
    size_t rendered_size;
};

int joiner_open(LineJoiner* j);  // 0, or -1 when memory is short
void joiner_close(LineJoiner* j);

// One line from the renderers: joined, rendered here, or handed to take
// as it is. 0, or what take returned.
int join_line(LineJoiner* j, const RenderedLine* line, TakeLineFn take, void* arg);

// The joined line still open at the end of the lines, handed to take.
int join_end(LineJoiner* j, TakeLineFn take, void* arg);

// --- pages -----------------------------------------------------------------------

// Whether a page of entries entries that took read bytes of the file
// takes no further block.
bool page_is_full(int entries, long long read);

// The tallies of the pages: handed out in page order, added up in page
// order as the pages end (page_writer.cpp).
struct PageTally;
struct TallyPool;

// A tally for page, once one is spare.
PageTally* take_tally(TallyPool* pool, int page);

// A sorter of records, and the lock of it when several writers share it.
struct LineSorter;
struct RecordSink {
    LineSorter* sorter;
    PlatformSignal* lock;
    bool told;  // its failure was told (by the writer that closed first)
};

// What a page's first line finds: the entries before it, an end of
// paragraph whose entry is still to come, an anchor waiting for its line.
struct PageStart {
    long long entry_number;
    bool p_close_pending;
    char anchor[PAGE_ID_SIZE];
    bool anchor_known;  // for the planner: else the anchor may be taken already
};

// --- a writer of pages -------------------------------------------------------------

struct PageWriter;

// A writer of the preview's pages, with its record files handed to sinks
// (keys, links) and its tallies from tallies; NULL when memory is short.
// It decides where its pages end itself until writer_begin_page.
PageWriter* writer_open(Preview* preview, TallyPool* tallies, RecordSink sinks[2]);

// Hands the last records on and frees the writer: 0, or -1 when a sorter
// failed ("cannot write" and the records' name, once for each sorter).
// Writers are closed one after the other.
int writer_close(PageWriter* w);

// Page page begins, with its tally: the lines given next are its own
// until writer_end_page (or, after writer_cut_pages, the writer's to cut
// into pages).
void writer_begin_page(PageWriter* w, int page, PageTally* tally, const PageStart* start);

// The lines of batch from offset begin up to end. 0, or -1 when a page
// cannot be written (it said why).
int writer_take_lines(PageWriter* w, const ChunkBatch* batch, size_t begin, size_t end);

// The page ends before the next line (0 or -1), or the writer decides
// where its pages end from now on.
int writer_end_page(PageWriter* w);
void writer_cut_pages(PageWriter* w);

// The lines have ended: the last page ends. 0 or -1.
int writer_end_book(PageWriter* w);

// After a failure: the page open is left and its tally handed on.
void writer_drop_page(PageWriter* w);

// The pages planned and written by several writers (page_planner.cpp):
// 0, -1 after saying why, or PAGES_NOT_PLANNED when threads cannot be had
// for it (nothing is written then).
enum { PAGES_NOT_PLANNED = 1 };
int write_pages_planned(Preview* preview, TallyPool* tallies, RecordSink sinks[2]);

#endif
