// Sorting lines in bounded memory; see external_sort.h.
//
// A run in memory: the lines packed one after the other in an arena, each
// with its "\n", and an array of references (offset, length) that
// std::sort orders. There are two arenas of half the memory each, and
// one more for each further worker: while the workers sort the others
// and write them as run files, the lines go on into one. The merge plays
// the runs' next lines in a tree of losers and hands the lines out in
// batches to a second worker, which calls emit.
//
// Ranges: a run file written is noted every arena / 127 bytes (the line's
// offset and the counted lines before it). A cut is found for a key taken
// from the first run's notes: in each run the notes and a short read give
// the first line not below the key and the counted lines before it, in
// the arena a binary search; a short merge from there moves the cut on to
// the next multiple of the step. Each range then has its readers, from
// its cut up to the next one, and its emitter.
#include "preview/external_sort.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

enum {
    RUN_NAME_SIZE = 4200,
    RUN_BUFFER_SIZE = 1 << 20,   // stdio buffer of a run file written, and the
                                 // sorted lines of an arena gathered for it
    READ_BLOCK_SIZE = 1 << 18,   // a run file read back: at least 2 lines
    EMIT_BATCH_SIZE = 1 << 20,   // sorted lines handed to emit at once
    FILE_BLOCK_SIZE = 1 << 20,   // sort_file_lines reads this much at once
    RUN_SAMPLES = 128,           // notes of a run file, the first at its start
};

// A note of a run file: a line's offset and the counted lines before it.
struct RunSample {
    long long offset;
    long long counted;
};

// prefix: the line's first 8 bytes as a big-endian number, zeros after a
// shorter line, so that most comparisons of the sort stay in the array.
struct LineRef {
    uint64_t prefix;
    uint32_t start;   // offset in the arena
    uint32_t length;  // without the "\n"
};

static uint64_t line_prefix(const char* line, size_t length)
{
    const unsigned char* bytes = (const unsigned char*)line;
    uint64_t prefix = 0;
    if (length >= 8) {  // the compiler makes this one load
        for (int i = 0; i < 8; i++)
            prefix = prefix << 8 | bytes[i];
        return prefix;
    }
    for (size_t i = 0; i < 8; i++)
        prefix = prefix << 8 | (i < length ? bytes[i] : 0u);
    return prefix;
}

// Byte order; a line that is the start of another comes first.
static bool line_less(const char* a, size_t a_length, const char* b, size_t b_length)
{
    int order = memcmp(a, b, a_length < b_length ? a_length : b_length);
    return order != 0 ? order < 0 : a_length < b_length;
}

struct LineRefLess {
    const char* base;
    bool operator()(const LineRef& a, const LineRef& b) const
    {
        // Equal prefixes: equal first bytes, or a zero byte against the
        // end of a shorter line; the whole lines decide.
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return line_less(base + a.start, a.length, base + b.start, b.length);
    }
};

struct Arena {
    char* bytes;
    size_t used;
    LineRef* lines;
    size_t count;
};

struct LineSorter;

// A worker that sorts an arena and writes it as a run file.
struct RunWriter {
    LineSorter* sorter;
    Arena* to_write;   // the arena it sorts and writes, empty once written
    int run_to_write;  // its run number
    int write_status;  // of its last run
    char* gather;      // its sorted lines, on their way to the file
    PlatformWorker worker;
};

struct LineSorter {
    char base[RUN_NAME_SIZE - 32];  // room for ".runN"
    size_t arena_size;
    size_t line_room;
    Arena arenas[SORT_WORKERS_MAX + 1];
    Arena* filling;      // the arena lines go into
    RunWriter writers[SORT_WORKERS_MAX];
    int writer_count;
    int next_writer;     // the one the next full arena goes to
    int runs;            // run files asked for
    int status;          // -1 once a run could not be written
    char* partial;       // the start of a line still to come whole
    size_t partial_length;
    LineCountedFn counted;  // NULL: the runs are not noted
    RunSample (*samples)[RUN_SAMPLES];  // of runs 1..SORT_MERGE_WAYS
    int sample_counts[SORT_MERGE_WAYS + 1];
};

static void run_name(const LineSorter* sorter, int run, char* out)
{
    snprintf(out, RUN_NAME_SIZE, "%s.run%d", sorter->base, run);
}

static void sort_arena(Arena* arena)
{
    std::sort(arena->lines, arena->lines + arena->count, LineRefLess{arena->bytes});
}

// The notes of a run file being written (runs 1..SORT_MERGE_WAYS of a
// sorter with counted): a line every so many bytes, with the counted
// lines before it.
struct RunNotes {
    RunSample* samples;  // NULL: no notes
    long long every;
    long long offset;
    long long counted;
    long long next;
    int count;
};

static RunNotes start_notes(LineSorter* sorter, int run)
{
    RunNotes notes = {NULL, (long long)(sorter->arena_size / (RUN_SAMPLES - 1)), 0, 0, 0, 0};
    if (sorter->counted != NULL && run <= SORT_MERGE_WAYS)
        notes.samples = sorter->samples[run - 1];
    return notes;
}

// Notes the next line of the run, as it goes to the file.
static void note_line(const LineSorter* sorter, RunNotes* notes, const char* line, size_t length)
{
    if (notes->offset >= notes->next && notes->count < RUN_SAMPLES) {
        notes->samples[notes->count++] = RunSample{notes->offset, notes->counted};
        notes->next = notes->offset + notes->every;
    }
    if (sorter->counted(line, length))
        notes->counted++;
    notes->offset += (long long)length + 1;
}

// Creates run file run for writing, with a large buffer; NULL on failure.
// Whatever stands under its name is removed first, a link as a link, so
// the run never goes through one.
static FILE* create_run_file(const LineSorter* sorter, int run)
{
    char name[RUN_NAME_SIZE];
    run_name(sorter, run, name);
    platform_remove_file(name);
    FILE* file = platform_create_new(name, false);
    if (file != NULL)
        setvbuf(file, NULL, _IOFBF, RUN_BUFFER_SIZE);
    return file;
}

// Writes an arena's lines, sorted, as a run file, and empties it. 0 or -1.
static int write_arena(LineSorter* sorter, Arena* arena, int run, char* gather)
{
    sort_arena(arena);
    FILE* file = create_run_file(sorter, run);
    if (file == NULL)
        return -1;
    // Gathered into large writes: a write of each line cost more than the
    // sort. The lines are noted as they are gathered, so that each is
    // fetched from the arena once.
    RunNotes notes = start_notes(sorter, run);
    size_t used = 0;
    for (size_t i = 0; i < arena->count; i++) {
        const char* line = arena->bytes + arena->lines[i].start;
        size_t length = arena->lines[i].length + 1;  // a line fits the buffer
        if (notes.samples != NULL)
            note_line(sorter, &notes, line, length - 1);
        if (length > RUN_BUFFER_SIZE - used) {
            fwrite(gather, 1, used, file);
            used = 0;
        }
        memcpy(gather + used, line, length);
        used += length;
    }
    if (notes.samples != NULL)
        sorter->sample_counts[run] = notes.count;
    fwrite(gather, 1, used, file);
    arena->used = 0;
    arena->count = 0;
    return platform_close_checked(file);
}

static void write_job(void* arg)
{
    RunWriter* writer = (RunWriter*)arg;
    writer->write_status =
        write_arena(writer->sorter, writer->to_write, writer->run_to_write, writer->gather);
}

// Hands the filled arena to the worker and goes on in the other, once the
// worker is done with it. 0, or -1 when the last run failed.
static int hand_over(LineSorter* sorter)
{
    RunWriter* writer = &sorter->writers[sorter->next_writer];
    sorter->next_writer = (sorter->next_writer + 1) % sorter->writer_count;
    platform_worker_wait(&writer->worker);
    if (writer->write_status != 0)
        return -1;
    Arena* emptied = writer->to_write;
    writer->to_write = sorter->filling;
    writer->run_to_write = ++sorter->runs;
    platform_worker_run(&writer->worker);
    sorter->filling = emptied;
    return 0;
}

// Takes one line into the arena being filled, handing it over first when
// the line does not fit. A NUL byte ends the line. 0 or -1.
static int take_line(LineSorter* sorter, const char* line, size_t length)
{
    const char* nul = (const char*)memchr(line, '\0', length);
    if (nul != NULL)
        length = (size_t)(nul - line);
    Arena* arena = sorter->filling;
    bool full = arena->used + length + 1 > sorter->arena_size || arena->count == sorter->line_room;
    if (full) {
        if (hand_over(sorter) != 0)
            return -1;
        arena = sorter->filling;
    }
    char* at = arena->bytes + arena->used;
    memcpy(at, line, length);
    at[length] = '\n';
    arena->lines[arena->count++] =
        LineRef{line_prefix(line, length), (uint32_t)arena->used, (uint32_t)length};
    arena->used += length + 1;
    return 0;
}

LineSorter* line_sorter_open(const char* base, size_t memory, LineCountedFn counted, int workers)
{
    LineSorter* sorter = (LineSorter*)calloc(1, sizeof(LineSorter));
    if (sorter == NULL)
        return NULL;
    snprintf(sorter->base, sizeof sorter->base, "%s", base);
    sorter->arena_size = memory / 2 < SORT_LINE_SIZE * 2 ? SORT_LINE_SIZE * 2 : memory / 2;
    sorter->line_room = sorter->arena_size / 32;
    sorter->partial = (char*)malloc(SORT_LINE_SIZE);
    bool ok = sorter->partial != NULL;
    sorter->writer_count = workers < 1 ? 1 : workers > SORT_WORKERS_MAX ? SORT_WORKERS_MAX : workers;
    sorter->counted = counted;
    if (counted != NULL) {
        sorter->samples = (RunSample(*)[RUN_SAMPLES])malloc(sizeof(RunSample) * RUN_SAMPLES *
                                                            SORT_MERGE_WAYS);
        ok = ok && sorter->samples != NULL;
    }
    for (int a = 0; a <= sorter->writer_count; a++) {
        Arena* arena = &sorter->arenas[a];
        arena->bytes = (char*)malloc(sorter->arena_size);
        arena->lines = (LineRef*)malloc(sorter->line_room * sizeof(LineRef));
        ok = ok && arena->bytes != NULL && arena->lines != NULL;
    }
    sorter->filling = &sorter->arenas[0];
    for (int w = 0; w < sorter->writer_count; w++) {
        RunWriter* writer = &sorter->writers[w];
        writer->sorter = sorter;
        writer->to_write = &sorter->arenas[w + 1];  // empty: handed back at the first run
        writer->gather = (char*)malloc(RUN_BUFFER_SIZE);
        ok = ok && writer->gather != NULL;
        platform_worker_start(&writer->worker, write_job, writer);
    }
    if (!ok) {
        line_sorter_discard(sorter);
        return NULL;
    }
    return sorter;
}

// Cuts the bytes into lines: at "\n", and after SORT_LINE_SIZE - 1 bytes
// of one line; the end of the bytes waits in partial for the rest.
int line_sorter_write(LineSorter* sorter, const char* bytes, size_t length)
{
    while (sorter->status == 0 && length > 0) {
        size_t room = SORT_LINE_SIZE - 1 - sorter->partial_length;
        size_t scan = length < room ? length : room;
        const char* newline = (const char*)memchr(bytes, '\n', scan);
        size_t take = newline != NULL ? (size_t)(newline - bytes) : scan;
        if (newline == NULL && scan < room) {  // the line goes on in later bytes
            memcpy(sorter->partial + sorter->partial_length, bytes, take);
            sorter->partial_length += take;
            return 0;
        }
        if (sorter->partial_length == 0) {
            sorter->status = take_line(sorter, bytes, take);
        } else {
            memcpy(sorter->partial + sorter->partial_length, bytes, take);
            sorter->status = take_line(sorter, sorter->partial, sorter->partial_length + take);
            sorter->partial_length = 0;
        }
        size_t used = take + (newline != NULL ? 1 : 0);
        bytes += used;
        length -= used;
    }
    return sorter->status;
}

// --- the merge --------------------------------------------------------------

// A batch of sorted lines, each with its "\n", for emit.
struct EmitBatch {
    char* bytes;
    size_t used;
};

// The second worker: calls emit on the lines of one batch while the
// merge fills the other.
struct Emitter {
    SortedLineFn emit;
    void* arg;
    EmitBatch batches[2];
    int filling;
    EmitBatch* to_emit;
    int status;  // -1 once emit stopped
    PlatformWorker worker;
};

static void emit_job(void* arg)
{
    Emitter* emitter = (Emitter*)arg;
    EmitBatch* batch = emitter->to_emit;
    const char* end = batch->bytes + batch->used;
    for (const char* line = batch->bytes; line < end && emitter->status == 0;) {
        const char* newline = (const char*)memchr(line, '\n', (size_t)(end - line));
        emitter->status = emitter->emit(emitter->arg, line, (size_t)(newline - line));
        line = newline + 1;
    }
    batch->used = 0;
}

// Hands the batch being filled to the worker. 0, or -1 when emit stopped.
static int emit_batch(Emitter* emitter)
{
    platform_worker_wait(&emitter->worker);
    if (emitter->status != 0)
        return -1;
    emitter->to_emit = &emitter->batches[emitter->filling];
    platform_worker_run(&emitter->worker);
    emitter->filling = 1 - emitter->filling;
    return 0;
}

static int emit_line(Emitter* emitter, const char* line, size_t length)
{
    EmitBatch* batch = &emitter->batches[emitter->filling];
    if (batch->used + length + 1 > EMIT_BATCH_SIZE) {
        if (emit_batch(emitter) != 0)
            return -1;
        batch = &emitter->batches[emitter->filling];
    }
    memcpy(batch->bytes + batch->used, line, length);
    batch->bytes[batch->used + length] = '\n';
    batch->used += length + 1;
    return 0;
}

// One run being merged, from its file or (file NULL) from the arena in
// memory: its current line, NULL when it has no more.
struct RunReader {
    FILE* file;
    char* buffer;  // READ_BLOCK_SIZE bytes
    size_t start;  // of the bytes not taken yet
    size_t end;
    bool file_ended;
    long long buffer_at;  // offset in the file of buffer[0]
    const Arena* arena;
    size_t next;  // the arena's next line
    long long stop;  // offset (or arena line) where the reader's lines end
    long long at;    // offset (or arena line) of the current line, or of the end
    const char* line;
    size_t length;
};

// Moves the bytes not taken to the front of the buffer and reads more.
static void read_block(RunReader* reader)
{
    size_t left = reader->end - reader->start;
    reader->buffer_at += (long long)reader->start;
    memmove(reader->buffer, reader->buffer + reader->start, left);
    size_t got = fread(reader->buffer + left, 1, READ_BLOCK_SIZE - left, reader->file);
    reader->start = 0;
    reader->end = left + got;
    reader->file_ended = got == 0;
}

static void advance(RunReader* reader)
{
    if (reader->file == NULL) {
        const Arena* arena = reader->arena;
        reader->at = (long long)reader->next;
        if (reader->next == arena->count || reader->at >= reader->stop) {
            reader->line = NULL;
            return;
        }
        const LineRef* ref = &arena->lines[reader->next++];
        reader->line = arena->bytes + ref->start;
        reader->length = ref->length;
        return;
    }
    for (;;) {
        char* at = reader->buffer + reader->start;
        size_t left = reader->end - reader->start;
        const char* newline = (const char*)memchr(at, '\n', left);
        reader->at = reader->buffer_at + (long long)reader->start;
        if (reader->at >= reader->stop) {
            reader->line = NULL;
            return;
        }
        if (newline != NULL || (reader->file_ended && left > 0)) {
            reader->line = at;
            reader->length = newline != NULL ? (size_t)(newline - at) : left;
            reader->start += reader->length + (newline != NULL ? 1 : 0);
            return;
        }
        if (reader->file_ended) {
            reader->line = NULL;
            return;
        }
        read_block(reader);
    }
}

// Whether reader a's line comes before b's; a reader without a line
// comes after every other.
static bool reader_less(const RunReader* a, const RunReader* b)
{
    if (a->line == NULL || b->line == NULL)
        return b->line == NULL && a->line != NULL;
    return line_less(a->line, a->length, b->line, b->length);
}

// A tree of losers over count readers: tree[0] is the reader with the
// first line, tree[1..count-1] the losers of the matches on the way up;
// reader i starts at node (i + count) / 2. -1 marks a node not played
// yet, which any reader wins.
struct MergeTree {
    int tree[SORT_MERGE_WAYS + 1];
    int count;
};

// Plays reader up from its leaf after its line changed.
static void replay(MergeTree* merge, const RunReader* readers, int reader)
{
    for (int node = (reader + merge->count) / 2; node > 0; node /= 2) {
        int other = merge->tree[node];
        if (other < 0 || reader_less(&readers[other], &readers[reader])) {
            merge->tree[node] = reader;
            reader = other;
            if (reader < 0)
                break;  // the rest of the way is played by later readers
        }
    }
    if (reader >= 0)
        merge->tree[0] = reader;
}

// Reads the first line of each of the count readers and plays them into
// the tree, so that tree[0] names the reader with the first line.
static void merge_tree_start(MergeTree* merge, RunReader* readers, int count)
{
    merge->count = count;
    for (int i = 0; i <= count; i++)
        merge->tree[i] = -1;
    for (int i = count - 1; i >= 0; i--) {
        advance(&readers[i]);
        replay(merge, readers, i);
    }
}

// Plays the readers' lines out in order into out (a run file) or else
// into the emitter. 0 or -1.
static int merge_readers(RunReader* readers, int count, FILE* out, Emitter* emitter)
{
    MergeTree merge;
    merge_tree_start(&merge, readers, count);
    int status = 0;
    while (status == 0 && count > 0) {
        RunReader* reader = &readers[merge.tree[0]];
        if (reader->line == NULL)
            break;  // every reader is done
        if (out != NULL)
            fwrite(reader->line, 1, reader->length + 1, out);
        else
            status = emit_line(emitter, reader->line, reader->length);
        advance(reader);
        replay(&merge, readers, merge.tree[0]);
    }
    return status;
}

// Opens readers[i] on run file first + i, for i below files, from byte
// from[i] up to byte stop[i] (from and stop NULL: the whole file), and
// readers[files] on memory when it is not NULL. Returns the readers
// opened (every one needs close_readers), -1 when one cannot be.
static int open_readers(const LineSorter* sorter, int first, int files, const Arena* memory,
                        const long long* from, const long long* stop, RunReader* readers)
{
    memset(readers, 0, sizeof(RunReader) * (size_t)(files + 1));
    int status = 0;
    char name[RUN_NAME_SIZE];
    for (int i = 0; i < files; i++) {
        RunReader* reader = &readers[i];
        run_name(sorter, first + i, name);
        reader->file = fopen(name, "rb");
        reader->buffer = (char*)malloc(READ_BLOCK_SIZE);
        reader->stop = stop != NULL ? stop[i] : LLONG_MAX;
        reader->buffer_at = from != NULL ? from[i] : 0;
        if (reader->file == NULL || reader->buffer == NULL ||
            (reader->buffer_at > 0 && platform_seek(reader->file, reader->buffer_at) != 0))
            status = -1;
    }
    int count = files;
    if (memory != NULL) {
        RunReader* reader = &readers[count++];
        reader->arena = memory;
        reader->next = from != NULL ? (size_t)from[files] : 0;
        reader->stop = stop != NULL ? stop[files] : LLONG_MAX;
    }
    return status == 0 ? count : -1;
}

// Closes the first files readers; -1 when one of them failed a read.
static int close_readers(RunReader* readers, int files)
{
    int status = 0;
    for (int i = 0; i < files; i++) {
        if (readers[i].file != NULL && ferror(readers[i].file))
            status = -1;
        if (readers[i].file != NULL)
            fclose(readers[i].file);
        free(readers[i].buffer);
        readers[i].file = NULL;
        readers[i].buffer = NULL;
    }
    return status;
}

static void remove_runs(const LineSorter* sorter, int first, int last)
{
    char name[RUN_NAME_SIZE];
    for (int run = first; run <= last; run++) {
        run_name(sorter, run, name);
        platform_remove_file(name);
    }
}

// Merges the run files first..last and, when memory is not NULL, that
// sorted arena, into out (a run file) or else into the emitter. The run
// files are removed. 0 or -1.
static int merge_runs(const LineSorter* sorter, int first, int last, const Arena* memory,
                      FILE* out, Emitter* emitter)
{
    RunReader readers[SORT_MERGE_WAYS + 1];
    int files = last - first + 1;
    int count = open_readers(sorter, first, files, memory, NULL, NULL, readers);
    int status = count < 0 ? -1 : merge_readers(readers, count, out, emitter);
    if (close_readers(readers, files) != 0)
        status = -1;
    remove_runs(sorter, first, last);
    return status;
}

// Merges runs first..last into the new run file target. 0 or -1.
static int merge_into_run(const LineSorter* sorter, int first, int last, int target)
{
    FILE* out = create_run_file(sorter, target);
    if (out == NULL)
        return -1;
    int status = merge_runs(sorter, first, last, NULL, out, NULL);
    if (platform_close_checked(out) != 0)
        status = -1;
    return status;
}

// An emitter with its batches and its worker started; NULL when memory
// is short.
static Emitter* emitter_open(SortedLineFn emit, void* arg)
{
    Emitter* emitter = (Emitter*)calloc(1, sizeof(Emitter));
    if (emitter == NULL)
        return NULL;
    emitter->emit = emit;
    emitter->arg = arg;
    bool ok = true;
    for (EmitBatch& batch : emitter->batches) {
        batch.bytes = (char*)malloc(EMIT_BATCH_SIZE);
        ok = ok && batch.bytes != NULL;
    }
    platform_worker_start(&emitter->worker, emit_job, emitter);
    if (!ok)
        emitter->status = -1;
    return emitter;
}

// Emits what is left when status is 0, stops the worker and frees the
// emitter. status, or -1 when emit stopped.
static int emitter_close(Emitter* emitter, int status)
{
    if (status == 0 && emitter->batches[emitter->filling].used > 0)
        status = emit_batch(emitter);
    platform_worker_stop(&emitter->worker);
    if (emitter->status != 0)
        status = -1;
    for (EmitBatch& batch : emitter->batches)
        free(batch.bytes);
    free(emitter);
    return status;
}

// The last merge, with the arena in memory, handing the lines to emit.
static int merge_into_emit(const LineSorter* sorter, int first, const Arena* memory,
                           SortedLineFn emit, void* arg)
{
    Emitter* emitter = emitter_open(emit, arg);
    if (emitter == NULL)
        return -1;
    int status = emitter->status;
    if (status == 0)
        status = merge_runs(sorter, first, sorter->runs, memory, NULL, emitter);
    return emitter_close(emitter, status);
}

// Frees the arenas and the sorter and removes the run files first..runs.
static void free_sorter(LineSorter* sorter, int first)
{
    for (int w = 0; w < sorter->writer_count; w++) {
        platform_worker_stop(&sorter->writers[w].worker);
        free(sorter->writers[w].gather);
    }
    remove_runs(sorter, first, sorter->runs);
    for (Arena& arena : sorter->arenas) {
        free(arena.bytes);
        free(arena.lines);
    }
    free(sorter->partial);
    free(sorter->samples);
    free(sorter);
}

void line_sorter_discard(LineSorter* sorter)
{
    if (sorter != NULL)
        free_sorter(sorter, 1);
}

// Takes the last line, sorts the last arena, waits for the last runs and
// frees the other arenas, and merges the oldest runs into new ones until one
// merge takes the rest. Returns the first run of that merge; *status
// becomes -1 on a failure.
static int prepare_last_merge(LineSorter* sorter, int* status)
{
    *status = sorter->status;
    if (*status == 0 && sorter->partial_length > 0)
        *status = take_line(sorter, sorter->partial, sorter->partial_length);
    // The last arena is sorted while the workers write the runs before it.
    sort_arena(sorter->filling);
    for (int w = 0; w < sorter->writer_count; w++) {
        platform_worker_wait(&sorter->writers[w].worker);
        if (sorter->writers[w].write_status != 0)
            *status = -1;
    }
    // The other arenas are empty now; the last one is merged from memory.
    for (Arena& other : sorter->arenas) {
        if (&other == sorter->filling)
            continue;
        free(other.bytes);
        free(other.lines);
        other.bytes = NULL;
        other.lines = NULL;
    }
    int first = 1;
    while (*status == 0 && sorter->runs - first + 1 > SORT_MERGE_WAYS) {
        int target = sorter->runs + 1;
        *status = merge_into_run(sorter, first, first + SORT_MERGE_WAYS - 1, target);
        sorter->runs = target;
        first += SORT_MERGE_WAYS;
    }
    return first;
}

int line_sorter_finish(LineSorter* sorter, SortedLineFn emit, void* arg)
{
    int status;
    int first = prepare_last_merge(sorter, &status);
    if (status == 0)
        status = merge_into_emit(sorter, first, sorter->filling, emit, arg);
    free_sorter(sorter, first);
    return status;
}

// --- the merge in ranges ----------------------------------------------------

// Where the ranges of the last merge begin: at[k][i] is the position in
// source i (a byte offset in run i + 1, or for i == runs a line of the
// arena) where range k begins, counted[k] the counted lines before it.
struct RangeCuts {
    long long at[SORT_RANGES_MAX + 1][SORT_MERGE_WAYS + 1];
    long long counted[SORT_RANGES_MAX + 1];
    int count;
};

// Reads the line at offset of a run file into line (SORT_LINE_SIZE
// bytes). Its length, or -1.
static long long read_line_at(FILE* file, long long offset, char* line)
{
    if (platform_seek(file, offset) != 0)
        return -1;
    size_t got = fread(line, 1, SORT_LINE_SIZE, file);
    const char* newline = (const char*)memchr(line, '\n', got);
    return newline != NULL ? (long long)(newline - line) : (long long)got;
}

// The first line of run that is not below key: its offset and the
// counted lines before it, from the notes of the run and a short read
// after the last one below key. 0 or -1.
static int run_lower_bound(const LineSorter* sorter, int run, FILE* file, char* line,
                           const char* key, size_t key_length, long long* offset,
                           long long* counted)
{
    const RunSample* samples = sorter->samples[run - 1];
    int low = 0, high = sorter->sample_counts[run];
    *offset = 0;
    *counted = 0;
    if (high == 0)
        return 0;
    while (low < high) {
        int middle = (low + high) / 2;
        long long length = read_line_at(file, samples[middle].offset, line);
        if (length < 0)
            return -1;
        if (line_less(line, (size_t)length, key, key_length))
            low = middle + 1;
        else
            high = middle;
    }
    const RunSample* from = &samples[low > 0 ? low - 1 : 0];
    RunReader reader;
    memset(&reader, 0, sizeof reader);
    reader.file = file;
    reader.buffer = line;
    reader.buffer_at = from->offset;
    reader.stop = LLONG_MAX;
    if (platform_seek(file, from->offset) != 0)
        return -1;
    *counted = from->counted;
    for (advance(&reader); reader.line != NULL &&
                           line_less(reader.line, reader.length, key, key_length);
         advance(&reader))
        if (sorter->counted(reader.line, reader.length))
            ++*counted;
    *offset = reader.at;
    return ferror(file) ? -1 : 0;
}

// The same in the sorted arena: the line and the counted lines before it.
static void arena_lower_bound(const LineSorter* sorter, const Arena* arena, const char* key,
                              size_t key_length, long long* at, long long* counted)
{
    const LineRef* found = std::lower_bound(
        arena->lines, arena->lines + arena->count, key,
        [arena, key_length](const LineRef& ref, const char* k) {
            return line_less(arena->bytes + ref.start, ref.length, k, key_length);
        });
    *at = (long long)(found - arena->lines);
    *counted = 0;
    for (const LineRef* ref = arena->lines; ref < found; ref++)
        if (sorter->counted(arena->bytes + ref->start, ref->length))
            ++*counted;
}

// Moves a cut found at the first lines not below a key on through the
// merged lines until the counted lines before it are a multiple of step.
// The last line passed over is kept in bound (when one was). False when
// the lines end first: no range would begin there.
static bool cut_at_step(const LineSorter* sorter, const Arena* memory, long long step,
                        long long* at, long long* counted, char* bound, size_t* bound_length,
                        int* status)
{
    int files = sorter->runs;
    RunReader readers[SORT_MERGE_WAYS + 1];
    int count = open_readers(sorter, 1, files, memory, at, NULL, readers);
    bool inside = false;
    if (count >= 0) {
        MergeTree merge;
        merge_tree_start(&merge, readers, count);
        long long need = (step - *counted % step) % step;
        while (need > 0 && readers[merge.tree[0]].line != NULL) {
            RunReader* reader = &readers[merge.tree[0]];
            if (sorter->counted(reader->line, reader->length)) {
                need--;
                ++*counted;
            }
            memcpy(bound, reader->line, reader->length);
            *bound_length = reader->length;
            advance(reader);
            replay(&merge, readers, merge.tree[0]);
        }
        inside = readers[merge.tree[0]].line != NULL;
        for (int i = 0; i < count; i++)
            at[i] = readers[i].at;
    } else {
        *status = -1;
    }
    if (close_readers(readers, files) != 0)
        *status = -1;
    return inside;
}

// Finds up to ranges ranges' cuts: keys spread over the first run (or the
// arena) are looked up in every source, and each cut moved on to a step.
// A key not above the last line before the cut before it is passed over.
static int find_cuts(const LineSorter* sorter, const Arena* memory, int ranges, long long step,
                     RangeCuts* cuts)
{
    int files = sorter->runs;
    cuts->count = 1;
    cuts->counted[0] = 0;
    for (int i = 0; i <= files; i++)
        cuts->at[0][i] = 0;
    FILE* run_files[SORT_MERGE_WAYS];
    char* key = (char*)malloc(SORT_LINE_SIZE);
    char* bound = (char*)malloc(SORT_LINE_SIZE);
    char* line = (char*)malloc(READ_BLOCK_SIZE);
    int status = key != NULL && bound != NULL && line != NULL ? 0 : -1;
    char name[RUN_NAME_SIZE];
    for (int i = 0; i < files; i++) {
        run_name(sorter, i + 1, name);
        run_files[i] = fopen(name, "rb");
        if (run_files[i] == NULL)
            status = -1;
    }
    size_t bound_length = 0;
    bool bounded = false;
    for (int k = 1; k < ranges && status == 0; k++) {
        // The key: a noted line of the first run, or a line of the arena.
        long long key_length;
        if (files > 0) {
            const RunSample* sample = &sorter->samples[0][k * sorter->sample_counts[1] / ranges];
            key_length = read_line_at(run_files[0], sample->offset, key);
        } else {
            const LineRef* ref = &memory->lines[(size_t)k * memory->count / ranges];
            memcpy(key, memory->bytes + ref->start, ref->length);
            key_length = ref->length;
        }
        if (key_length < 0) {
            status = -1;
            break;
        }
        if (bounded && !line_less(bound, bound_length, key, (size_t)key_length))
            continue;
        long long* at = cuts->at[cuts->count];
        long long counted = 0;
        for (int i = 0; i < files && status == 0; i++) {
            long long before;
            status = run_lower_bound(sorter, i + 1, run_files[i], line, key, (size_t)key_length,
                                     &at[i], &before);
            counted += before;
        }
        long long before;
        arena_lower_bound(sorter, memory, key, (size_t)key_length, &at[files], &before);
        counted += before;
        memcpy(bound, key, (size_t)key_length);
        bound_length = (size_t)key_length;
        bounded = true;
        if (status != 0 ||
            !cut_at_step(sorter, memory, step, at, &counted, bound, &bound_length, &status))
            break;
        if (counted == cuts->counted[cuts->count - 1])
            continue;  // an empty range
        cuts->counted[cuts->count++] = counted;
    }
    for (int i = 0; i < files; i++)
        if (run_files[i] != NULL)
            fclose(run_files[i]);
    free(key);
    free(bound);
    free(line);
    return status;
}

// One range merged on a worker, into an emitter of its own.
struct RangeJob {
    const LineSorter* sorter;
    const Arena* memory;
    long long from[SORT_MERGE_WAYS + 1];
    long long stop[SORT_MERGE_WAYS + 1];
    SortedLineFn emit;
    void* arg;
    int status;
    PlatformWorker worker;
};

static void range_job(void* arg)
{
    RangeJob* job = (RangeJob*)arg;
    int files = job->sorter->runs;
    Emitter* emitter = emitter_open(job->emit, job->arg);
    if (emitter == NULL) {
        job->status = -1;
        return;
    }
    RunReader readers[SORT_MERGE_WAYS + 1];
    int count = open_readers(job->sorter, 1, files, job->memory, job->from, job->stop, readers);
    int status = emitter->status;
    if (status == 0)
        status = count < 0 ? -1 : merge_readers(readers, count, NULL, emitter);
    if (close_readers(readers, files) != 0)
        status = -1;
    job->status = emitter_close(emitter, status);
}

// Merges the ranges of cuts side by side. 0 or -1.
static int merge_ranges(const LineSorter* sorter, const Arena* memory, const RangeCuts* cuts,
                        SortedRangeFn start, SortedLineFn emit, void* const args[])
{
    RangeJob* jobs = (RangeJob*)calloc((size_t)cuts->count, sizeof(RangeJob));
    if (jobs == NULL)
        return -1;
    int status = 0;
    int started = 0;
    for (int p = 0; p < cuts->count && status == 0; p++) {
        RangeJob* job = &jobs[p];
        job->sorter = sorter;
        job->memory = memory;
        for (int i = 0; i <= sorter->runs; i++) {
            job->from[i] = cuts->at[p][i];
            job->stop[i] = p + 1 < cuts->count ? cuts->at[p + 1][i] : LLONG_MAX;
        }
        job->emit = emit;
        job->arg = args[p];
        status = start(args[p], cuts->counted[p]);
        if (status != 0)
            break;
        platform_worker_start(&job->worker, range_job, job);
        platform_worker_run(&job->worker);
        started++;
    }
    for (int p = 0; p < started; p++) {
        platform_worker_stop(&jobs[p].worker);
        if (jobs[p].status != 0)
            status = -1;
    }
    free(jobs);
    return status;
}

int line_sorter_finish_ranges(LineSorter* sorter, int ranges, long long step,
                              SortedRangeFn start, SortedLineFn emit, void* const args[],
                              int* used)
{
    int status;
    int first = prepare_last_merge(sorter, &status);
    const Arena* memory = sorter->filling;
    if (ranges > SORT_RANGES_MAX)
        ranges = SORT_RANGES_MAX;
    // Ranges need the notes of every run, and runs at all: lines that fit
    // in memory are merged at once.
    bool split = sorter->counted != NULL && first == 1 && sorter->runs > 0 && ranges > 1;
    RangeCuts* cuts = split ? (RangeCuts*)malloc(sizeof(RangeCuts)) : NULL;
    *used = 1;
    if (status == 0 && cuts != NULL)
        status = find_cuts(sorter, memory, ranges, step, cuts);
    if (status != 0) {
        // nothing more
    } else if (cuts != NULL && cuts->count > 1) {
        *used = cuts->count;
        status = merge_ranges(sorter, memory, cuts, start, emit, args);
    } else {
        status = start(args[0], 0);
        if (status == 0)
            status = merge_into_emit(sorter, first, memory, emit, args[0]);
    }
    free(cuts);
    free_sorter(sorter, first);
    return status;
}

int sort_file_lines(const char* path, size_t memory, SortedLineFn emit, void* arg)
{
    FILE* input = fopen(path, "rb");
    LineSorter* sorter = line_sorter_open(path, memory);
    char* block = (char*)malloc(FILE_BLOCK_SIZE);
    int status = input != NULL && sorter != NULL && block != NULL ? 0 : -1;
    size_t got;
    while (status == 0 && (got = fread(block, 1, FILE_BLOCK_SIZE, input)) > 0)
        status = line_sorter_write(sorter, block, got);
    if (input != NULL && ferror(input))
        status = -1;
    if (input != NULL)
        fclose(input);
    free(block);
    if (sorter == NULL)
        return -1;
    if (status != 0) {
        line_sorter_discard(sorter);
        return -1;
    }
    return line_sorter_finish(sorter, emit, arg);
}
