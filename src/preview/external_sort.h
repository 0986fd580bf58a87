// Sorting lines in byte order within a fixed amount of memory. A sorter
// takes a stream of bytes as a work file would hold them, cut into lines
// as a reader of that file would see them: at each "\n", in pieces of at
// most SORT_LINE_SIZE - 1 bytes, and each piece ending at a NUL byte. The
// lines are gathered in runs that fit; each full run is sorted and
// written by a worker to a run file ("BASE.run1", ...) while the next one
// fills; at the end the runs are merged, at most SORT_MERGE_WAYS at a
// time, with the last run straight from memory. Lines that fit in one run
// are never written at all. The last merge may also be cut into ranges of
// lines that are merged side by side.
#ifndef DICTBAKE_PREVIEW_EXTERNAL_SORT_H
#define DICTBAKE_PREVIEW_EXTERNAL_SORT_H

#include <cstddef>

enum {
    SORT_LINE_SIZE = 1 << 16,  // a longer line is taken in pieces
    SORT_MERGE_WAYS = 32,
    SORT_RANGES_MAX = 4,
    SORT_WORKERS_MAX = 2,
};

// Called for each line in order, without its "\n"; 0 to go on, -1 to stop.
typedef int (*SortedLineFn)(void* arg, const char* line, size_t length);

// Whether a line counts where the sorted lines are cut into ranges.
typedef bool (*LineCountedFn)(const char* line, size_t length);

// Called once for a range before its lines, with the counted lines before
// it; 0 to go on, -1 to stop.
typedef int (*SortedRangeFn)(void* arg, long long counted_before);

struct LineSorter;

// A sorter holding at most about memory bytes of lines, with its run
// files named after base, sorted and written by workers workers (1 to
// SORT_WORKERS_MAX): each worker past the first holds another memory / 2
// of lines. With counted, each run file written notes every so often the
// offset of a line and the counted lines before it, so that
// line_sorter_finish_ranges finds its cuts without reading the runs
// through. NULL when memory is short.
LineSorter* line_sorter_open(const char* base, size_t memory, LineCountedFn counted = NULL,
                             int workers = 1);

// Takes bytes of the stream. 0, or -1 when a run file cannot be written
// (the sorter takes nothing more then).
int line_sorter_write(LineSorter* sorter, const char* bytes, size_t length);

// Sorts what was written (a last line without "\n" included) and hands
// the lines in order to emit, which runs on a worker of its own while the
// merge goes on. Removes the run files and frees the sorter. 0, or -1
// when a write failed earlier, a run file cannot be read or written, or
// emit stopped.
int line_sorter_finish(LineSorter* sorter, SortedLineFn emit, void* arg);

// The same, with the sorted lines cut into at most ranges ranges (1 to
// SORT_RANGES_MAX) that are merged side by side, each on workers of its
// own: range p calls start(args[p], counted lines before it) and then
// emit(args[p], ...) for its lines in order. Every range but the first
// begins right after a multiple of step counted lines. Fewer ranges are
// made when the lines are few, the cuts would not move on, or the runs
// were too many to be merged at once; *used is the count made (start and
// emit see only args[0 .. *used - 1]). The sorter needs its counted.
int line_sorter_finish_ranges(LineSorter* sorter, int ranges, long long step,
                              SortedRangeFn start, SortedLineFn emit, void* const args[],
                              int* used);

// Frees the sorter and removes its run files, emitting nothing.
void line_sorter_discard(LineSorter* sorter);

// Sorts the lines of the file at path the same way, with run files named
// after it. 0, or -1 when it cannot be read, memory is short or as
// line_sorter_finish.
int sort_file_lines(const char* path, size_t memory, SortedLineFn emit, void* arg);

#endif
