// Sorting lines in bounded memory; see external_sort.h.
//
// A run in memory: the lines packed one after the other in an arena, each
// with its "\n", and an array of references (start, length) that
// std::sort orders. There are two arenas of half the memory each: while
// a worker sorts one and writes it as a run file, the lines go on into
// the other.
#include "preview/external_sort.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

enum { RUN_NAME_SIZE = 4200, RUN_BUFFER_SIZE = 1 << 20 };

struct LineRef {
    const char* text;
    uint32_t length;  // without the "\n"
};

// Byte order; a line that is the start of another comes first.
static bool line_less(const char* a, size_t a_length, const char* b, size_t b_length)
{
    int order = memcmp(a, b, a_length < b_length ? a_length : b_length);
    return order != 0 ? order < 0 : a_length < b_length;
}

struct LineRefLess {
    bool operator()(const LineRef& a, const LineRef& b) const
    {
        return line_less(a.text, a.length, b.text, b.length);
    }
};

struct Arena {
    char* bytes;
    size_t used;
    LineRef* lines;
    size_t count;
};

struct RunSorter {
    const char* path;
    size_t arena_size;
    size_t line_room;
    Arena arenas[2];
    int filling;         // the arena lines go into
    Arena* to_write;     // the arena the worker sorts and writes
    int run_to_write;    // its run number
    int write_status;    // of the worker's last run
    PlatformWorker worker;
    int runs;  // run files asked for
};

static void run_name(const RunSorter* sorter, int run, char* out)
{
    snprintf(out, RUN_NAME_SIZE, "%s.run%d", sorter->path, run);
}

// Writes an arena's lines, sorted, as a run file. 0 or -1.
static int write_arena(const RunSorter* sorter, Arena* arena, int run)
{
    std::sort(arena->lines, arena->lines + arena->count, LineRefLess());
    char name[RUN_NAME_SIZE];
    run_name(sorter, run, name);
    FILE* file = platform_create_binary(name);
    if (file == NULL)
        return -1;
    setvbuf(file, NULL, _IOFBF, RUN_BUFFER_SIZE);
    for (size_t i = 0; i < arena->count; i++)
        fwrite(arena->lines[i].text, 1, arena->lines[i].length + 1, file);
    arena->used = 0;
    arena->count = 0;
    return platform_close_checked(file);
}

static void write_job(void* arg)
{
    RunSorter* sorter = (RunSorter*)arg;
    sorter->write_status = write_arena(sorter, sorter->to_write, sorter->run_to_write);
}

// Hands the filled arena to the worker and goes on in the other, once the
// worker is done with it. 0, or -1 when the last run failed.
static int hand_over(RunSorter* sorter)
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

// One run file being merged: its current line.
struct RunReader {
    FILE* file;
    char* line;
    size_t length;  // without the "\n"
    bool has_line;
};

static void advance(RunReader* reader)
{
    reader->has_line = fgets(reader->line, SORT_LINE_SIZE, reader->file) != NULL;
    reader->length = reader->has_line ? strcspn(reader->line, "\n") : 0;
}

// Merges runs first..last (file numbers) into emit, or into the run file
// target when emit is NULL. 0 or -1.
static int merge_runs(RunSorter* sorter, int first, int last, int target, SortedLineFn emit,
                      void* arg)
{
    int count = last - first + 1;
    RunReader readers[SORT_MERGE_WAYS];
    memset(readers, 0, sizeof readers);
    int status = 0;
    FILE* out = NULL;
    char name[RUN_NAME_SIZE];
    if (emit == NULL) {
        run_name(sorter, target, name);
        out = platform_create_binary(name);
        status = out != NULL ? 0 : -1;
        if (out != NULL)
            setvbuf(out, NULL, _IOFBF, RUN_BUFFER_SIZE);
    }
    for (int i = 0; i < count && status == 0; i++) {
        run_name(sorter, first + i, name);
        readers[i].file = fopen(name, "rb");
        readers[i].line = (char*)malloc(SORT_LINE_SIZE);
        if (readers[i].file == NULL || readers[i].line == NULL)
            status = -1;
        else
            advance(&readers[i]);
    }
    while (status == 0) {
        int best = -1;  // few runs: a walk over them is as quick as a heap
        for (int i = 0; i < count; i++)
            if (readers[i].has_line &&
                (best < 0 || line_less(readers[i].line, readers[i].length, readers[best].line,
                                       readers[best].length)))
                best = i;
        if (best < 0)
            break;
        const RunReader* reader = &readers[best];
        if (out != NULL)
            fwrite(reader->line, 1, reader->length + 1, out);
        else if (emit(arg, reader->line, reader->length) != 0)
            status = -1;
        advance(&readers[best]);
    }
    for (int i = 0; i < count; i++) {
        if (readers[i].file != NULL && ferror(readers[i].file))
            status = -1;
        if (readers[i].file != NULL)
            fclose(readers[i].file);
        free(readers[i].line);
        run_name(sorter, first + i, name);
        platform_remove_file(name);
    }
    if (out != NULL && platform_close_checked(out) != 0)
        status = -1;
    return status;
}

// Takes one line into the arena being filled, handing it over first when
// the line does not fit. 0 or -1.
static int take_line(RunSorter* sorter, const char* line, size_t length)
{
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
    arena->used += length + 1;
    arena->lines[arena->count++] = LineRef{at, (uint32_t)length};
    return 0;
}

static int read_lines(RunSorter* sorter)
{
    FILE* input = fopen(sorter->path, "rb");
    char* line = (char*)malloc(SORT_LINE_SIZE);
    int status = input != NULL && line != NULL ? 0 : -1;
    if (input != NULL)
        setvbuf(input, NULL, _IOFBF, RUN_BUFFER_SIZE);
    while (status == 0 && fgets(line, SORT_LINE_SIZE, input) != NULL)
        status = take_line(sorter, line, strcspn(line, "\n"));
    if (input != NULL && ferror(input))
        status = -1;
    if (input != NULL)
        fclose(input);
    free(line);
    return status;
}

int sort_file_lines(const char* path, size_t memory, SortedLineFn emit, void* arg)
{
    RunSorter* sorter = (RunSorter*)calloc(1, sizeof(RunSorter));
    if (sorter == NULL)
        return -1;
    sorter->path = path;
    sorter->arena_size = memory / 2 < SORT_LINE_SIZE * 2 ? SORT_LINE_SIZE * 2 : memory / 2;
    sorter->line_room = sorter->arena_size / 32;
    int status = 0;
    for (Arena& arena : sorter->arenas) {
        arena.bytes = (char*)malloc(sorter->arena_size);
        arena.lines = (LineRef*)malloc(sorter->line_room * sizeof(LineRef));
        if (arena.bytes == NULL || arena.lines == NULL)
            status = -1;
    }
    platform_worker_start(&sorter->worker, write_job, sorter);
    if (status == 0)
        status = read_lines(sorter);
    platform_worker_wait(&sorter->worker);
    if (sorter->write_status != 0)
        status = -1;
    Arena* last = &sorter->arenas[sorter->filling];
    if (status == 0 && sorter->runs == 0) {
        // Everything fitted: straight from memory.
        std::sort(last->lines, last->lines + last->count, LineRefLess());
        for (size_t i = 0; i < last->count && status == 0; i++)
            status = emit(arg, last->lines[i].text, last->lines[i].length);
    } else if (status == 0) {
        if (last->count > 0)
            status = write_arena(sorter, last, ++sorter->runs);
        for (Arena& arena : sorter->arenas) {
            free(arena.bytes);
            arena.bytes = NULL;
        }
        // Runs first..runs are pending; merge the oldest ones into new runs
        // until one merge takes the rest.
        int first = 1;
        while (status == 0 && sorter->runs - first + 1 > SORT_MERGE_WAYS) {
            int target = sorter->runs + 1;
            status = merge_runs(sorter, first, first + SORT_MERGE_WAYS - 1, target, NULL, NULL);
            sorter->runs = target;
            first += SORT_MERGE_WAYS;
        }
        if (status == 0)
            status = merge_runs(sorter, first, sorter->runs, 0, emit, arg);
    }
    platform_worker_stop(&sorter->worker);
    for (Arena& arena : sorter->arenas) {
        free(arena.bytes);
        free(arena.lines);
    }
    free(sorter);
    return status;
}
