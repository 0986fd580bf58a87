// The items of the index and heading dumps (see index_pass.h).
#include "dump/index_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "dump/text_stream.h"

namespace {

// Makes the index and heading dumps item by item, so that several workers can share one job.
// index_job_start cuts the pages or positions into items and allocates a part for each; every
// worker adds a source and buffer of its own. A producer writes its lines to out and leaves
// counts, headings and damage in the part of its item alone. The headings gathered from the index
// pass go through sort_positions before they become the positions of a heading job.
void note_damage(IndexPart* part, unsigned long long page, const char* what)
{
    DumpDamage damage;
    damage.page = page;
    snprintf(damage.what, sizeof damage.what, "%s", what);
    part->damage.push_back(damage);
}

// new leaves the plain counters of a part unset, so each producer calls this first; an item made
// again also starts from zero.
void clear_part(IndexPart* part)
{
    part->records = 0;
    part->headings.clear();
    part->heading_lines = 0;
    part->capped = Places{};
    part->damage.clear();
    part->ended = false;
}

}  // namespace

void sort_positions(std::vector<unsigned long long>* positions)
{
    enum { DIGIT_BITS = 16, DIGITS = 1 << DIGIT_BITS };
    size_t n = positions->size();
    unsigned long long largest = 0;
    for (unsigned long long pos : *positions)
        largest = std::max(largest, pos);
    std::vector<unsigned long long> other(n);
    std::vector<size_t> starts(DIGITS);
    unsigned long long* from = positions->data();
    unsigned long long* to = other.data();
    bool in_other = false;
    // One pass per 16-bit digit, lowest first, ending once no higher digit is set: a largest value
    // of 0x12345678 takes two passes, 0 takes none.
    for (int shift = 0; shift < 64 && (largest >> shift) != 0; shift += DIGIT_BITS) {
        std::fill(starts.begin(), starts.end(), 0);
        for (size_t i = 0; i < n; i++)
            starts[(from[i] >> shift) & (DIGITS - 1)]++;
        // Turns the counts into first slots: 2, 0, 3 become 0, 2, 2.
        size_t sum = 0;
        for (size_t& start : starts) {
            size_t count = start;
            start = sum;
            sum += count;
        }
        // Going forward keeps equal digits in their earlier order, which preserves the work of the
        // lower passes.
        for (size_t i = 0; i < n; i++)
            to[starts[(from[i] >> shift) & (DIGITS - 1)]++] = from[i];
        std::swap(from, to);
        in_other = !in_other;
    }
    // After an odd number of passes the sorted values lie in other.
    if (in_other)
        positions->swap(other);
    positions->erase(std::unique(positions->begin(), positions->end()), positions->end());
}

int index_job_start(IndexDumpJob* job, unsigned long long first, unsigned long long last,
                    const std::vector<unsigned long long>* positions)
{
    job->first = first;
    job->last = last;
    job->positions = positions;
    job->takes_damage = false;
    unsigned long long units = positions != NULL ? positions->size() : last - first + 1;
    unsigned long long per_item = positions != NULL ? HEADING_ITEM_POSITIONS : INDEX_ITEM_PAGES;
    // Rounds up: 130 pages make (130 + 63) / 64 = 3 items.
    job->items = (long long)((units + per_item - 1) / per_item);
    // An empty position list still gets one item, whose loop then runs zero times.
    if (job->items == 0)
        job->items = 1;
    job->parts = new (std::nothrow) IndexPart[(size_t)job->items];
    return job->parts == NULL ? -1 : 0;
}

void index_job_end(IndexDumpJob* job)
{
    delete[] job->parts;
    job->parts = NULL;
}

int index_worker_start(IndexWorker* worker, IndexDumpJob* job, TextSource source)
{
    worker->job = job;
    worker->source = source;
    worker->buffer = (unsigned char*)malloc(HEADING_WINDOW);
    return worker->buffer == NULL ? -1 : 0;
}

void index_worker_end(IndexWorker* worker)
{
    free(worker->buffer);
    worker->buffer = NULL;
}

long long index_dump_pages(void* state, PiecePass* pass, long long item, DumpOutput* out)
{
    IndexWorker* worker = (IndexWorker*)state;
    const IndexDumpJob* job = worker->job;
    IndexPart* part = &job->parts[item];
    clear_part(part);
    unsigned long long first = job->first + (unsigned long long)item * INDEX_ITEM_PAGES;
    // The last item may be short: for pages 10 to 139, item 2 covers only 138 and 139.
    unsigned long long last = std::min(first + INDEX_ITEM_PAGES - 1, job->last);
    for (unsigned long long page = first; page <= last; page++) {
        long got = worker->source.read(worker->source.arg, (page - 1) * BOOK_PAGE_SIZE,
                                       worker->buffer, BOOK_PAGE_SIZE, worker->message);
        if (got != BOOK_PAGE_SIZE) {
            if (!job->takes_damage) {
                piece_pass_fail(pass);
                return PIECE_PASS_NOTHING;
            }
            note_damage(part, page, got < 0 ? worker->message : "the text file ends inside the index");
            // A short read means the file ended, so later items are skipped; a failed read costs
            // just this page.
            if (got >= 0) {
                part->ended = true;
                return job->items;
            }
            continue;
        }
        IndexPageResult result;
        // A fault within a page that was read is noted even when the job takes no damage, and its
        // records still count.
        if (dump_index_page(worker->buffer, page, job->first, job->last, out, &part->headings,
                            &result)
            != 0)
            note_damage(part, page, result.fault);
        part->records += result.records;
    }
    return item + 1;
}

long long index_dump_headings(void* state, PiecePass* pass, long long item, DumpOutput* out)
{
    IndexWorker* worker = (IndexWorker*)state;
    const IndexDumpJob* job = worker->job;
    IndexPart* part = &job->parts[item];
    clear_part(part);
    size_t from = (size_t)item * HEADING_ITEM_POSITIONS;
    size_t to = std::min(from + HEADING_ITEM_POSITIONS, job->positions->size());
    unsigned long long window = 0;  // book position of buffer[0]
    long held = 0;                  // bytes read there
    for (size_t i = from; i < to; i++) {
        unsigned long long pos = (*job->positions)[i];
        // Reads again unless a full HEADING_SPAN is held: with window 10000 and held 8000,
        // position 16976 is served from the buffer, 16977 is not.
        if (pos < window || pos + HEADING_SPAN > window + (unsigned long long)held) {
            window = pos;
            held = worker->source.read(worker->source.arg, pos, worker->buffer, HEADING_WINDOW,
                                       worker->message);
            if (held <= 0) {
                if (!job->takes_damage) {
                    piece_pass_fail(pass);
                    return PIECE_PASS_NOTHING;
                }
                note_damage(part, pos / BOOK_PAGE_SIZE + 1,
                            held < 0 ? worker->message : "a heading lies past the end of the file");
                // A negative held would turn huge in the unsigned test above; 0 forces a read for
                // the next position.
                held = 0;
                continue;
            }
        }
        size_t offset = (size_t)(pos - window);
        if (dump_heading(worker->buffer + offset, (size_t)held - offset, pos, out))
            note_place(&part->capped, pos);
        part->heading_lines++;
    }
    return item + 1;
}
