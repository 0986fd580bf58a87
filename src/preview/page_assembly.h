// The parts of the page pass (page_writer.cpp): the lines of the HTML file
// joined as the pages take them, the tallies of the pages, and a writer
// of pages, which the planner (page_planner.cpp) tells where its pages
// begin and end.
#ifndef DICTBAKE_PREVIEW_PAGE_ASSEMBLY_H
#define DICTBAKE_PREVIEW_PAGE_ASSEMBLY_H

#include "io/chunked_pass.h"
#include "platform/platform.h"
#include "preview/page_state.h"
#include "preview/preview.h"
#include "preview/rendered_lines.h"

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

// --- a writer of pages -------------------------------------------------------------

struct PageWriter;

// A writer of the preview's pages, with its record files handed to sinks
// (keys, links) and its tallies from tallies; NULL when memory is short.
PageWriter* writer_open(Preview* preview, TallyPool* tallies, RecordSink sinks[2]);

// Hands the last records on and frees the writer: 0, or -1 when a sorter
// failed ("cannot write" and the records' name, once for each sorter).
// Writers are closed one after the other.
int writer_close(PageWriter* w);

// Page page begins, with its tally, at a line that finds the state before
// (the planner's): the lines given next are its own until writer_end_page.
void writer_begin_page(PageWriter* w, int page, PageTally* tally, const PageState* before);

// The lines of batch from offset begin up to end. 0, or -1 when a page
// cannot be written (it said why).
int writer_take_lines(PageWriter* w, const ChunkBatch* batch, size_t begin, size_t end);

// One line as the planner joined it, for a writer in line. 0 or -1.
int writer_take_line(PageWriter* w, const RenderedLine* line);

// The page ends before the next line (a line the writer is joining ends
// there too: the line after it began the next page). 0 or -1.
int writer_end_page(PageWriter* w);

// The lines have ended: the last page ends. 0 or -1.
int writer_end_book(PageWriter* w);

// After a failure: the page open is left and its tally handed on.
void writer_drop_page(PageWriter* w);

// The pages planned and written by preview->budget.page_writers writers
// (page_planner.cpp): 0, or -1 after saying why.
int plan_and_write_pages(Preview* preview, TallyPool* tallies, RecordSink sinks[2]);

#endif
