// The chunks of a text dump (see body_pass.h).
#include "dump/body_pass.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "html/body_markup.h"

namespace {

// Dumps a text chunk by chunk so that the pieces, joined in order, equal one continuous dump. A
// job holds the cut of the text and one part per chunk; each worker brings its own source, buffers
// and body dump. For a chunk, text_dump_chunk looks up where its dump begins, feeds pages up to
// the start of a later chunk, and stores the counts in the job's part. Both neighbours find a
// boundary with the same search, find_line_start, so they agree on it without exchanging anything.
enum { SCAN_SIZE = 4096 };

enum Fed {
    FED,      // up to the limit
    ENDED,    // the file ended early (a text that takes damage): the text ends
    STOPPED,  // the pass failed or dropped the chunk
};

// Feeds the text from *pos on up to limit into the worker's body dump;
// the *held bytes at the front of its buffer begin at *pos, and those of
// a unit the limit cuts stay held.
Fed feed_text(TextWorker* worker, PiecePass* pass, long long item, unsigned long long* pos,
              size_t* held, unsigned long long limit)
{
    TextDumpJob* job = worker->job;
    unsigned char* buffer = worker->buffer;
    while (*pos + *held < limit) {
        // Asked before every read, so that a worker whose chunk an earlier one has taken over
        // stops soon instead of dumping to its limit.
        if (piece_pass_passed_over(pass, item))
            return STOPPED;
        // *pos is the text position of buffer[0], so the next read goes on behind the held bytes.
        unsigned long long read_at = *pos + *held;
        size_t want = (size_t)std::min<unsigned long long>(READ_PAGES * BOOK_PAGE_SIZE,
                                                           limit - read_at);
        long got = worker->source.read(worker->source.arg, read_at, buffer + *held, want,
                                       worker->message);
        if (!job->takes_damage) {
            if (got != (long)want) {
                piece_pass_fail(pass);
                return STOPPED;
            }
        } else {
            // The retry asks for one page at the same position; the next round asks for up to
            // READ_PAGES again, so one bad page costs only itself.
            if (got < 0 && want > BOOK_PAGE_SIZE) {
                want = BOOK_PAGE_SIZE;
                got = worker->source.read(worker->source.arg, read_at, buffer + *held, want,
                                          worker->message);
            }
            if (got <= 0) {
                job->report_damage(job->arg, read_at / BOOK_PAGE_SIZE + 1,
                                   got < 0 ? worker->message : "the text file ends here");
                if (got == 0)
                    return ENDED;
                // Held bytes are the front of a unit whose rest was on the lost page, so they are
                // dropped with it and the dump resumes at the page after.
                body_dump_break(&worker->body);
                worker->body.padding = true;
                *pos = read_at + BOOK_PAGE_SIZE;
                *held = 0;
                continue;
            }
        }
        size_t have = *held + (size_t)got;
        // Measured against the end of the text, not against limit: a unit cut by limit stays held,
        // and a later call with a higher limit completes it.
        bool final = read_at + (size_t)got >= job->end;
        size_t taken = body_dump_feed(&worker->body, buffer, have, *pos, final);
        memmove(buffer, buffer + taken, have - taken);
        *held = have - taken;
        *pos += taken;
        if (job->takes_damage)
            job->progress(job->arg, *pos - job->start, job->end - job->start);
    }
    return FED;
}

// Where the dump of chunk (from 1) begins: right after the first 1F0A at
// an even position that ends inside the chunk. 1 with *at, 0 when the
// chunk has none, -1 when a read failed.
int find_line_start(TextWorker* worker, long long chunk, unsigned long long* at)
{
    const TextDumpJob* job = worker->job;
    unsigned long long begin = job->start + (unsigned long long)chunk * job->chunk_size;
    unsigned long long stop = std::min(begin + job->chunk_size, job->end);
    // Starting two bytes early catches a line end that closes the chunk before. With start 0 and
    // chunks of 4096, chunk 1 first tests bytes 4094 and 4095, and a 1F0A there makes its dump
    // begin at 4096.
    for (unsigned long long from = begin - 2; from + 2 <= stop;) {
        size_t length = (size_t)std::min<unsigned long long>(SCAN_SIZE, stop - from) & ~(size_t)1;
        if (worker->source.read(worker->source.arg, from, worker->scan, length, worker->message)
            != (long)length)
            return -1;
        for (size_t i = 0; i + 1 < length; i += 2) {
            if (worker->scan[i] == 0x1F && worker->scan[i + 1] == 0x0A) {
                // A line end that closes this chunk belongs to the next one: in the same example,
                // a 1F0A at 8190 would give 8192, which is chunk 2's first byte.
                if (from + i + 2 >= stop)
                    return 0;
                *at = from + i + 2;
                return 1;
            }
        }
        from += length;
    }
    return 0;
}

}  // namespace

// Add only parts whose chunk was dumped to its end: one that was passed over or failed has no
// counts set and may hold some media already.
void add_text_part(TextCounts* counts, std::vector<MediaRef>* media, const TextPart* part)
{
    counts->lines += part->lines;
    add_places(&counts->splits, &part->splits);
    add_places(&counts->forced, &part->forced);
    media->insert(media->end(), part->media.begin(), part->media.end());
}

int text_job_start(TextDumpJob* job, unsigned long long start, unsigned long long end,
                   unsigned long long chunk_size)
{
    // This also clears takes_damage, the callbacks and arg, so the caller sets them after this
    // call. Changed limits must be in place before text_worker_start, which copies them.
    memset((void*)job, 0, sizeof *job);
    job->start = start;
    job->end = end > start ? end : start;
    unsigned long long length = job->end - start;
    // Chunks start at even positions, where units do.
    job->chunk_size = chunk_size == 0 || chunk_size >= length ? length : chunk_size & ~1ull;
    // A requested size of 1 rounds down to 0, and an empty text has length 0; either would make
    // the division below divide by zero.
    if (job->chunk_size < 2)
        job->chunk_size = length > 2 ? length : 2;
    // Rounds up: 10 bytes in chunks of 4 make 3 chunks, the last one short. An empty text still
    // gets one chunk, so item 0 and its part exist.
    job->chunks = length == 0 ? 1 : (long long)((length + job->chunk_size - 1) / job->chunk_size);
    job->read_limit = BODY_READ_LIMIT;
    job->html_size = REST_HTML_SIZE;
    job->parts = new (std::nothrow) TextPart[(size_t)job->chunks];
    return job->parts == NULL ? -1 : 0;
}

void text_job_end(TextDumpJob* job)
{
    delete[] job->parts;
    job->parts = NULL;
}

int text_worker_start(TextWorker* worker, TextDumpJob* job, TextSource source)
{
    worker->job = job;
    worker->source = source;
    // The extra LONGEST_UNIT bytes leave room for a held unit in front of a full read.
    worker->buffer = (unsigned char*)malloc(READ_PAGES * BOOK_PAGE_SIZE + LONGEST_UNIT);
    worker->scan = (unsigned char*)malloc(SCAN_SIZE);
    // body_dump_start is tried last, so a failure leaves just these two buffers to free, and free
    // accepts NULL.
    if (worker->buffer == NULL || worker->scan == NULL || body_dump_start(&worker->body, NULL) != 0) {
        free(worker->buffer);
        free(worker->scan);
        return -1;
    }
    worker->body.read_limit = job->read_limit;
    worker->body.html_size = job->html_size;
    return 0;
}

void text_worker_end(TextWorker* worker)
{
    // A line a dropped chunk left open goes nowhere.
    body_dump_restart(&worker->body, NULL, false, NULL);
    body_dump_end(&worker->body);
    free(worker->buffer);
    free(worker->scan);
}

// Returns the first item this dump did not cover. For example, if item 1 finds no line start in
// chunk 2 and stops cleanly at the one in chunk 3, it returns 3.
long long text_dump_chunk(void* state, PiecePass* pass, long long item, DumpOutput* out)
{
    TextWorker* worker = (TextWorker*)state;
    TextDumpJob* job = worker->job;
    unsigned long long pos = job->start;
    if (item > 0) {
        int found = find_line_start(worker, item, &pos);
        if (found < 0)
            piece_pass_fail(pass);
        // Without a line start of its own the chunk is left to the worker before it, which runs on
        // through it.
        if (found <= 0)
            return PIECE_PASS_NOTHING;
    }
    TextPart* part = &job->parts[item];
    part->media.clear();
    body_dump_restart(&worker->body, out, item == 0, &part->media);
    size_t held = 0;
    Fed fed = FED;
    long long next = item + 1;
    for (; next < job->chunks; next++) {
        unsigned long long line_start = 0;
        int found = find_line_start(worker, next, &line_start);
        if (found < 0) {
            piece_pass_fail(pass);
            return PIECE_PASS_NOTHING;
        }
        if (found == 0)
            continue;  // the chunk is this dump's
        fed = feed_text(worker, pass, item, &pos, &held, line_start);
        // Held bytes mean that the 1F0A lies inside a longer unit. Stopping is right only where
        // the next worker's fresh state matches this one.
        if (fed != FED || (held == 0 && body_dump_at_line_start(&worker->body)))
            break;
        // Declared before feeding further, since from here on this dump includes that chunk's
        // text.
        piece_pass_pass_over(pass, next);
    }
    // No later chunk took over, so this dump runs to the end of the text.
    if (fed == FED && next >= job->chunks)
        fed = feed_text(worker, pass, item, &pos, &held, job->end);
    if (fed == STOPPED)
        return PIECE_PASS_NOTHING;
    // Only the dump that reaches the end of the text closes its last line here; the others stop at
    // a line start. Setting next to chunks tells the pass that no item is left.
    if (fed == ENDED || next >= job->chunks) {
        body_dump_break(&worker->body);
        next = job->chunks;
    }
    part->lines = worker->body.lines;
    part->splits = worker->body.splits;
    part->forced = worker->body.forced;
    return next;
}
