// Sorting the lines of a work file in byte order within a fixed amount of
// memory: the lines are taken in runs that fit, each run is sorted and
// written to a run file beside the work file ("NAME.run1", ...), and the
// runs are merged, at most SORT_MERGE_WAYS at a time. A file that fits in
// one run is never written again.
#ifndef DICTBAKE_PREVIEW_EXTERNAL_SORT_H
#define DICTBAKE_PREVIEW_EXTERNAL_SORT_H

#include <cstddef>

enum {
    SORT_LINE_SIZE = 1 << 16,  // a longer line is taken in pieces
    SORT_MERGE_WAYS = 32,
};

// Called for each line in order, without its "\n"; 0 to go on, -1 to stop.
typedef int (*SortedLineFn)(void* arg, const char* line, size_t length);

// Sorts the lines of path, holding at most about memory bytes of them at
// once, and hands them to emit. The run files are removed. 0, or -1 when
// a file cannot be read or written, memory is short or emit stopped.
int sort_file_lines(const char* path, size_t memory, SortedLineFn emit, void* arg);

#endif
