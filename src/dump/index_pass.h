// The dumps of a word index made by piece passes (piece_pass.h): the index
// dump, its pages cut into items of INDEX_ITEM_PAGES pages, and the
// heading dump, the heading positions its records name (sorted, each
// once) cut into items of HEADING_ITEM_POSITIONS.
//
// Every worker reads the text file through a source of its own (see
// TextSource in body_pass.h). A read that fails, or one that gives less
// than the dump needs, fails the pass, unless the job takes damage; then
// it goes as through a damaged book: a page that cannot be read is
// reported and left out (one that the file ends before ends the index),
// and a heading whose bytes cannot be read is reported and left out.
// What a pass finds (damaged pages, and with damage the pages and
// headings left out) is kept for each item and reported by the caller
// in item order, once the output of the item is written.
#ifndef DICTBAKE_INDEX_PASS_H
#define DICTBAKE_INDEX_PASS_H

#include <vector>

#include "dump/body_pass.h"
#include "dump/piece_pass.h"
#include "dump/index_pages.h"

enum {
    INDEX_ITEM_PAGES = 64,
    HEADING_ITEM_POSITIONS = 2048,
    HEADING_WINDOW = 4 * BOOK_PAGE_SIZE,  // bytes read for a run of headings
    HEADING_SPAN = 1024,                  // book bytes a heading may take
};

// A page or heading that could not be dumped: where (page from 1) and why.
struct DumpDamage {
    unsigned long long page;
    char what[SOURCE_MESSAGE_SIZE];
};

// What an item of a pass gave.
struct IndexPart {
    long long records;                       // index: with positions
    std::vector<unsigned long long> headings;  // index: their heading positions
    long long heading_lines;                 // heading dump: headings written
    Places capped;                           // heading dump: headings cut
    std::vector<DumpDamage> damage;
    bool ended;  // the text file ended inside the index: nothing follows
};

struct IndexDumpJob {
    unsigned long long first, last;  // the index's pages
    // The heading dump: the positions, sorted, each once.
    const std::vector<unsigned long long>* positions;
    long long items;
    bool takes_damage;
    IndexPart* parts;  // one per item
};

// Sorts the heading positions of an index and keeps each once (a radix
// sort: the index gives hundreds of thousands of them).
void sort_positions(std::vector<unsigned long long>* positions);

// Sets the job up for the index pages first..last, or, with positions,
// for their heading dump. 0, or -1 when memory is short.
int index_job_start(IndexDumpJob* job, unsigned long long first, unsigned long long last,
                    const std::vector<unsigned long long>* positions);
void index_job_end(IndexDumpJob* job);

struct IndexWorker {
    IndexDumpJob* job;
    TextSource source;
    unsigned char* buffer;  // HEADING_WINDOW bytes
    char message[SOURCE_MESSAGE_SIZE];
};

// 0, or -1 when memory is short (nothing is left to end then).
int index_worker_start(IndexWorker* worker, IndexDumpJob* job, TextSource source);
void index_worker_end(IndexWorker* worker);

// The producers (an IndexWorker for state): the pages of an item into the
// index dump, and the headings of an item into the heading dump.
long long index_dump_pages(void* state, PiecePass* pass, long long item, DumpOutput* out);
long long index_dump_headings(void* state, PiecePass* pass, long long item, DumpOutput* out);

#endif
