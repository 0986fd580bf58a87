// The dump of a text of the book (the body, the menu, the copyright
// text) made by a piece pass (piece_pass.h): one item per chunk of the text.
//
// The text from start to end is cut into chunks of chunk_size bytes. The
// worker of the first chunk dumps from the start of the text; the worker
// of any other chunk begins right after the first 1F0A in it that stands
// at an even position, as the dump goes on after a line end: no line, no
// narrow stretch and no mono figure open. Each worker dumps on past the
// end of its chunk up to where the worker of the next chunk began. Where
// its dump is not at such a line start there (that 1F0A lay inside a
// longer unit, or a narrow stretch or a figure runs on over the line
// end), it goes on over that chunk as well (passing it over) and on to
// the next one, so that the dump is the same bytes as one made in one
// piece. A chunk without an even 1F0A is dumped by the worker before it.
//
// Every worker reads the text through a source of its own, READ_PAGES
// pages a read. A read that fails or gives less than it asked for fails
// the pass, unless the text takes damage: then there is one chunk, and
// the dump goes as through a damaged book: a read that fails is tried
// again page by page, a page that still fails is reported and left out,
// and the text goes on in a new line after it; where the file ends early
// the text ends.
#ifndef DICTBAKE_BODY_PASS_H
#define DICTBAKE_BODY_PASS_H

#include <vector>

#include "dump/piece_pass.h"
#include "dump/text_stream.h"

enum {
    READ_PAGES = 64,  // pages per read of a text
    BODY_CHUNK_SIZE = 1 << 19,
    SOURCE_MESSAGE_SIZE = 256,
};

// Reads up to length bytes at byte pos of the text file into bytes: the
// count read (less at the end of the file), or -1 with a message
// (SOURCE_MESSAGE_SIZE bytes).
struct TextSource {
    long (*read)(void* arg, unsigned long long pos, unsigned char* bytes, size_t length,
                 char* message);
    void* arg;
};

// What the dump of a chunk gave: of the text from where its worker began
// to where the next dump begins.
struct TextPart {
    long long lines;
    Places splits, forced;
    std::vector<MediaRef> media;
};

// The counts of a whole text: its parts added in text order.
struct TextCounts {
    long long lines;
    Places splits, forced;
};
void add_text_part(TextCounts* counts, std::vector<MediaRef>* media, const TextPart* part);

struct TextDumpJob {
    unsigned long long start, end;  // book bytes of the text
    unsigned long long chunk_size;
    long long chunks;
    size_t read_limit, html_size;  // of the body dumps (BodyDump)
    bool takes_damage;
    // With takes_damage: a page left out (page from 1, what failed), and
    // the share of the text dumped; both on the caller's thread.
    void (*report_damage)(void* arg, unsigned long long page, const char* what);
    void (*progress)(void* arg, unsigned long long done, unsigned long long total);
    void* arg;
    TextPart* parts;  // one per chunk
};

// Sets the job up for the text [start, end): chunks of chunk_size bytes
// (0: the whole text one chunk), parts made. 0, or -1 when memory is short.
int text_job_start(TextDumpJob* job, unsigned long long start, unsigned long long end,
                   unsigned long long chunk_size);
void text_job_end(TextDumpJob* job);

struct TextWorker {
    TextDumpJob* job;
    TextSource source;
    BodyDump body;
    unsigned char* buffer;  // a read after a unit held over
    unsigned char* scan;    // the start of a chunk, searched for a line end
    char message[SOURCE_MESSAGE_SIZE];
};

// 0, or -1 when memory is short (nothing is left to end then).
int text_worker_start(TextWorker* worker, TextDumpJob* job, TextSource source);
void text_worker_end(TextWorker* worker);

// The producer of the pass (a TextWorker for state): the dump of chunk
// item, its counts and media into job->parts[item].
long long text_dump_chunk(void* state, PiecePass* pass, long long item, DumpOutput* out);

#endif
