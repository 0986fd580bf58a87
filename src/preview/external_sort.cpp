// Sorting lines in bounded memory; see external_sort.h.
//
// A run in memory: the lines packed one after the other in an arena, each
// with its "\n", and an array of references (offset, length) that
// std::sort orders. There are two arenas of half the memory each: while
// a worker sorts one and writes it as a run file, the lines go on into
// the other. The merge plays the runs' next lines in a tree of losers and
// hands the lines out in batches to a second worker, which calls emit.
#include "preview/external_sort.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

enum {
    RUN_NAME_SIZE = 4200,
    RUN_BUFFER_SIZE = 1 << 20,   // stdio buffer of a run file written
    READ_BLOCK_SIZE = 1 << 18,   // a run file read back: at least 2 lines
    EMIT_BATCH_SIZE = 1 << 20,   // sorted lines handed to emit at once
    FILE_BLOCK_SIZE = 1 << 20,   // sort_file_lines reads this much at once
};

struct LineRef {
    uint32_t start;   // offset in the arena
    uint32_t length;  // without the "\n"
};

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
        return line_less(base + a.start, a.length, base + b.start, b.length);
    }
};

struct Arena {
    char* bytes;
    size_t used;
    LineRef* lines;
    size_t count;
};

struct LineSorter {
    char base[RUN_NAME_SIZE - 32];  // room for ".runN"
    size_t arena_size;
    size_t line_room;
    Arena arenas[2];
    int filling;         // the arena lines go into
    Arena* to_write;     // the arena the worker sorts and writes
    int run_to_write;    // its run number
    int write_status;    // of the worker's last run
    PlatformWorker worker;
    int runs;            // run files asked for
    int status;          // -1 once a run could not be written
    char* partial;       // the start of a line still to come whole
    size_t partial_length;
};

static void run_name(const LineSorter* sorter, int run, char* out)
{
    snprintf(out, RUN_NAME_SIZE, "%s.run%d", sorter->base, run);
}

static void sort_arena(Arena* arena)
{
    std::sort(arena->lines, arena->lines + arena->count, LineRefLess{arena->bytes});
}

// Writes an arena's lines, sorted, as a run file, and empties it. 0 or -1.
static int write_arena(const LineSorter* sorter, Arena* arena, int run)
{
    sort_arena(arena);
    char name[RUN_NAME_SIZE];
    run_name(sorter, run, name);
    FILE* file = platform_create_binary(name);
    if (file == NULL)
        return -1;
    setvbuf(file, NULL, _IOFBF, RUN_BUFFER_SIZE);
    for (size_t i = 0; i < arena->count; i++)
        fwrite(arena->bytes + arena->lines[i].start, 1, arena->lines[i].length + 1, file);
    arena->used = 0;
    arena->count = 0;
    return platform_close_checked(file);
}

static void write_job(void* arg)
{
    LineSorter* sorter = (LineSorter*)arg;
    sorter->write_status = write_arena(sorter, sorter->to_write, sorter->run_to_write);
}

// Hands the filled arena to the worker and goes on in the other, once the
// worker is done with it. 0, or -1 when the last run failed.
static int hand_over(LineSorter* sorter)
{
    platform_worker_wait(&sorter->worker);
    if (sorter->write_status != 0)
        return -1;
    sorter->to_write = &sorter->arenas[sorter->filling];
    sorter->run_to_write = ++sorter->runs;
    platform_worker_run(&sorter->worker);
    sorter->filling = 1 - sorter->filling;
    return 0;
}

// Takes one line into the arena being filled, handing it over first when
// the line does not fit. A NUL byte ends the line. 0 or -1.
static int take_line(LineSorter* sorter, const char* line, size_t length)
{
    const char* nul = (const char*)memchr(line, '\0', length);
    if (nul != NULL)
        length = (size_t)(nul - line);
    Arena* arena = &sorter->arenas[sorter->filling];
    bool full = arena->used + length + 1 > sorter->arena_size || arena->count == sorter->line_room;
    if (full) {
        if (hand_over(sorter) != 0)
            return -1;
        arena = &sorter->arenas[sorter->filling];
    }
    char* at = arena->bytes + arena->used;
    memcpy(at, line, length);
    at[length] = '\n';
    arena->lines[arena->count++] = LineRef{(uint32_t)arena->used, (uint32_t)length};
    arena->used += length + 1;
    return 0;
}

LineSorter* line_sorter_open(const char* base, size_t memory)
{
    LineSorter* sorter = (LineSorter*)calloc(1, sizeof(LineSorter));
    if (sorter == NULL)
        return NULL;
    snprintf(sorter->base, sizeof sorter->base, "%s", base);
    sorter->arena_size = memory / 2 < SORT_LINE_SIZE * 2 ? SORT_LINE_SIZE * 2 : memory / 2;
    sorter->line_room = sorter->arena_size / 32;
    sorter->partial = (char*)malloc(SORT_LINE_SIZE);
    bool ok = sorter->partial != NULL;
    for (Arena& arena : sorter->arenas) {
        arena.bytes = (char*)malloc(sorter->arena_size);
        arena.lines = (LineRef*)malloc(sorter->line_room * sizeof(LineRef));
        ok = ok && arena.bytes != NULL && arena.lines != NULL;
    }
    platform_worker_start(&sorter->worker, write_job, sorter);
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
    const Arena* arena;
    size_t next;  // the arena's next line
    const char* line;
    size_t length;
};

// Moves the bytes not taken to the front of the buffer and reads more.
static void read_block(RunReader* reader)
{
    size_t left = reader->end - reader->start;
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
        if (reader->next == arena->count) {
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

// Merges the run files first..last and, when memory is not NULL, that
// sorted arena, into out (a run file) or else into the emitter. The run
// files are removed. 0 or -1.
static int merge_runs(const LineSorter* sorter, int first, int last, const Arena* memory,
                      FILE* out, Emitter* emitter)
{
    RunReader readers[SORT_MERGE_WAYS + 1];
    memset(readers, 0, sizeof readers);
    int files = last - first + 1;
    int count = 0;
    int status = 0;
    char name[RUN_NAME_SIZE];
    for (int i = 0; i < files && status == 0; i++) {
        RunReader* reader = &readers[count++];
        run_name(sorter, first + i, name);
        reader->file = fopen(name, "rb");
        reader->buffer = (char*)malloc(READ_BLOCK_SIZE);
        if (reader->file == NULL || reader->buffer == NULL)
            status = -1;
    }
    if (memory != NULL)
        readers[count++].arena = memory;
    MergeTree merge;
    merge.count = count;
    for (int i = 0; i <= count; i++)
        merge.tree[i] = -1;
    for (int i = count - 1; i >= 0 && status == 0; i--) {
        advance(&readers[i]);
        replay(&merge, readers, i);
    }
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
    for (int i = 0; i < files; i++) {
        if (readers[i].file != NULL && ferror(readers[i].file))
            status = -1;
        if (readers[i].file != NULL)
            fclose(readers[i].file);
        free(readers[i].buffer);
        run_name(sorter, first + i, name);
        platform_remove_file(name);
    }
    return status;
}

// Merges runs first..last into the new run file target. 0 or -1.
static int merge_into_run(const LineSorter* sorter, int first, int last, int target)
{
    char name[RUN_NAME_SIZE];
    run_name(sorter, target, name);
    FILE* out = platform_create_binary(name);
    if (out == NULL)
        return -1;
    setvbuf(out, NULL, _IOFBF, RUN_BUFFER_SIZE);
    int status = merge_runs(sorter, first, last, NULL, out, NULL);
    if (platform_close_checked(out) != 0)
        status = -1;
    return status;
}

// The last merge, with the arena in memory, handing the lines to emit.
static int merge_into_emit(const LineSorter* sorter, int first, const Arena* memory,
                           SortedLineFn emit, void* arg)
{
    Emitter* emitter = (Emitter*)calloc(1, sizeof(Emitter));
    if (emitter == NULL)
        return -1;
    emitter->emit = emit;
    emitter->arg = arg;
    int status = 0;
    for (EmitBatch& batch : emitter->batches) {
        batch.bytes = (char*)malloc(EMIT_BATCH_SIZE);
        if (batch.bytes == NULL)
            status = -1;
    }
    platform_worker_start(&emitter->worker, emit_job, emitter);
    if (status == 0)
        status = merge_runs(sorter, first, sorter->runs, memory, NULL, emitter);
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

// Frees the arenas and the sorter and removes the run files first..runs.
static void free_sorter(LineSorter* sorter, int first)
{
    platform_worker_stop(&sorter->worker);
    char name[RUN_NAME_SIZE];
    for (int run = first; run <= sorter->runs; run++) {
        run_name(sorter, run, name);
        platform_remove_file(name);
    }
    for (Arena& arena : sorter->arenas) {
        free(arena.bytes);
        free(arena.lines);
    }
    free(sorter->partial);
    free(sorter);
}

void line_sorter_discard(LineSorter* sorter)
{
    if (sorter != NULL)
        free_sorter(sorter, 1);
}

int line_sorter_finish(LineSorter* sorter, SortedLineFn emit, void* arg)
{
    int status = sorter->status;
    if (status == 0 && sorter->partial_length > 0)
        status = take_line(sorter, sorter->partial, sorter->partial_length);
    platform_worker_wait(&sorter->worker);
    if (sorter->write_status != 0)
        status = -1;
    // The other arena is empty now; the last one is merged from memory.
    Arena* last = &sorter->arenas[sorter->filling];
    Arena* other = &sorter->arenas[1 - sorter->filling];
    free(other->bytes);
    free(other->lines);
    other->bytes = NULL;
    other->lines = NULL;
    sort_arena(last);
    // Merge the oldest runs into new ones until one merge takes the rest.
    int first = 1;
    while (status == 0 && sorter->runs - first + 1 > SORT_MERGE_WAYS) {
        int target = sorter->runs + 1;
        status = merge_into_run(sorter, first, first + SORT_MERGE_WAYS - 1, target);
        sorter->runs = target;
        first += SORT_MERGE_WAYS;
    }
    if (status == 0)
        status = merge_into_emit(sorter, first, last, emit, arg);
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
