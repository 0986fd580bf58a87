// Sorting lines in bounded memory; see external_sort.h.
//
// A run in memory: the lines packed one after the other in an arena, each
// with its "\n", and an array of pointers to them that std::sort orders.
#include "preview/external_sort.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

enum { RUN_NAME_SIZE = 4200 };

// Byte order of two lines ended by "\n"; a line that is the start of
// another comes first.
struct LineLess {
    bool operator()(const char* a, const char* b) const
    {
        for (;; a++, b++) {
            unsigned char x = (unsigned char)*a;
            unsigned char y = (unsigned char)*b;
            if (x == '\n')
                return y != '\n';
            if (y == '\n')
                return false;
            if (x != y)
                return x < y;
        }
    }
};

struct RunSorter {
    const char* path;
    char* arena;
    size_t arena_size;
    size_t used;
    const char** lines;
    size_t line_count;
    size_t line_room;
    int runs;  // run files written
};

static void run_name(const RunSorter* sorter, int run, char* out)
{
    snprintf(out, RUN_NAME_SIZE, "%s.run%d", sorter->path, run);
}

// Writes the lines in memory, sorted, as the next run file. 0 or -1.
static int write_run(RunSorter* sorter)
{
    std::sort(sorter->lines, sorter->lines + sorter->line_count, LineLess());
    char name[RUN_NAME_SIZE];
    run_name(sorter, ++sorter->runs, name);
    FILE* run = platform_create_binary(name);
    if (run == NULL)
        return -1;
    for (size_t i = 0; i < sorter->line_count; i++)
        fwrite(sorter->lines[i], 1, strcspn(sorter->lines[i], "\n") + 1, run);
    sorter->used = 0;
    sorter->line_count = 0;
    return platform_close_checked(run);
}

// One run file being merged: its current line.
struct RunReader {
    FILE* file;
    char* line;
    bool has_line;
};

static void advance(RunReader* reader)
{
    reader->has_line = fgets(reader->line, SORT_LINE_SIZE, reader->file) != NULL;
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
    LineLess less;
    while (status == 0) {
        int best = -1;  // few runs: a walk over them is as quick as a heap
        for (int i = 0; i < count; i++)
            if (readers[i].has_line && (best < 0 || less(readers[i].line, readers[best].line)))
                best = i;
        if (best < 0)
            break;
        const char* line = readers[best].line;
        size_t length = strcspn(line, "\n");
        if (out != NULL)
            fwrite(line, 1, length + 1, out);
        else if (emit(arg, line, length) != 0)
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

// Takes one line into the run in memory, writing the run out first when
// the line does not fit. 0 or -1.
static int take_line(RunSorter* sorter, const char* line, size_t length)
{
    bool full = sorter->used + length + 1 > sorter->arena_size ||
                sorter->line_count == sorter->line_room;
    if (full && write_run(sorter) != 0)
        return -1;
    char* at = sorter->arena + sorter->used;
    memcpy(at, line, length);
    at[length] = '\n';
    sorter->used += length + 1;
    sorter->lines[sorter->line_count++] = at;
    return 0;
}

static int read_lines(RunSorter* sorter)
{
    FILE* input = fopen(sorter->path, "rb");
    char* line = (char*)malloc(SORT_LINE_SIZE);
    int status = input != NULL && line != NULL ? 0 : -1;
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
    RunSorter sorter;
    memset(&sorter, 0, sizeof sorter);
    sorter.path = path;
    sorter.arena_size = memory < SORT_LINE_SIZE * 2 ? SORT_LINE_SIZE * 2 : memory;
    sorter.line_room = sorter.arena_size / 32;
    sorter.arena = (char*)malloc(sorter.arena_size);
    sorter.lines = (const char**)malloc(sorter.line_room * sizeof(const char*));
    int status = sorter.arena != NULL && sorter.lines != NULL ? 0 : -1;
    if (status == 0)
        status = read_lines(&sorter);
    if (status == 0 && sorter.runs == 0) {
        // Everything fitted: straight from memory.
        std::sort(sorter.lines, sorter.lines + sorter.line_count, LineLess());
        for (size_t i = 0; i < sorter.line_count && status == 0; i++)
            status = emit(arg, sorter.lines[i], strcspn(sorter.lines[i], "\n"));
    } else if (status == 0) {
        if (sorter.line_count > 0)
            status = write_run(&sorter);
        free(sorter.arena);
        sorter.arena = NULL;
        // Runs first..runs are pending; merge the oldest ones into new runs
        // until one merge takes the rest.
        int first = 1;
        while (status == 0 && sorter.runs - first + 1 > SORT_MERGE_WAYS) {
            int target = sorter.runs + 1;
            status = merge_runs(&sorter, first, first + SORT_MERGE_WAYS - 1, target, NULL, NULL);
            sorter.runs = target;
            first += SORT_MERGE_WAYS;
        }
        if (status == 0)
            status = merge_runs(&sorter, first, sorter.runs, 0, emit, arg);
    }
    free(sorter.arena);
    free(sorter.lines);
    return status;
}
