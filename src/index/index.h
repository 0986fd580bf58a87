// Step 6: index data files (sorted converted index lines) and title data
// files, for kana, hyoki and alpha in turn.
//
// Converted index line, the key always from column 28:
//   000001A3|0000|000001A2|03F0|KEY|
// Title data file: the heading at (block, offset) stands, NUL-terminated,
// at byte ((block - base) * 2048 + offset) * 4.
#ifndef DICTBAKE_INDEX_H
#define DICTBAKE_INDEX_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dictbake.h"
#include "io/text_reader.h"
#include "platform/platform.h"

// Size of a normalised key or heading buffer (255 bytes and NUL).
enum { KEY_TEXT_SIZE = 256 };

// Line buffer of the index and heading dumps: one read stores at most
// 1023 bytes; a longer line is read as several lines.
enum { DUMP_LINE_SIZE = 1024 };

// The old files that the index step set aside and no longer needs,
// removed by a worker of their own while the run goes on: the step's nine
// files and the old HTML file (a path in the base directory). The run
// owns it (zeroed to start) and waits for it with prepare_indexes_finish.
enum { INDEX_CLEANUP_MAX = 10, INDEX_CLEANUP_NAME_SIZE = 2 * SETTING_TEXT_SIZE + 16 };
struct IndexCleanup {
    char names[INDEX_CLEANUP_MAX][INDEX_CLEANUP_NAME_SIZE];
    int count;
    PlatformWorker worker;
    bool started;
};

// The order of the index step's work: the sorts overlap the work after
// them, and the alpha conversion runs beside the others as well, from
// enough processors on (run_budget); tests choose an order.
enum IndexOverlap {
    OVERLAP_BY_PROCESSORS = -1,
    OVERLAP_NONE = 0,  // the order in turn
    OVERLAP_SORTS = 1,
    OVERLAP_SORTS_AND_SIDE = 2,
};

// Converts every index dump to its sorted index data file and every
// heading dump to its title data file, leaving the old files to cleanup.
// 0, or -1 after reporting why.
int prepare_indexes(IndexCleanup* cleanup, IndexOverlap overlap = OVERLAP_BY_PROCESSORS);

// Waits until the old files left to cleanup are removed.
void prepare_indexes_finish(IndexCleanup* cleanup);

// Writes the normalised form of raw (a key or a heading, terminated, of
// any length) into out (KEY_TEXT_SIZE bytes, always terminated) and
// returns out. Narrow stretches map full-width characters to ASCII (with
// five escapes, and "&#x7C;" for a bar); gaiji tags become character
// references; other tags vanish. Every call starts outside a narrow
// stretch. A result longer than 255 bytes is cut after the last whole
// character, escape or reference that fits. A tag cut off by the end of
// the text, and a lone lead byte at the end, are dropped.
char* normalize_key_text(char* out, const char* raw);

// The same normalisation; returns the length of the result. cut, when
// not NULL, tells whether the result was cut (something after the cut
// would have written bytes).
size_t normalize_key_text_length(char* out, const char* raw, bool* cut = NULL);

// How convert_index_dump writes its lines.
struct IndexWrite {
    // Each batch of lines (a few thousand) in byte order, as a sort in
    // plain byte order of whole lines orders them; else in dump order. A
    // sort of the whole file gives the same output either way, and it
    // takes less time over runs already in order.
    bool sorted_runs;
    // No progress shown (a conversion beside the step's own work, whose
    // progress line it is not).
    bool quiet;
    // Nothing logged either: the conversion is done once more only to
    // write the work file again.
    bool silent;
    long long limit;  // bytes written at most, -1 for no limit
};

enum { INDEX_WRITE_ALL = -1 };

// Converts an index dump into converted index lines on work. Closes
// neither. 0, or -1 when the dump has no header line (nothing written) or
// a read of it failed (dump->failed is then set). Invalid record lines go
// to the log and are skipped. how NULL: in dump order, with progress,
// logged, no limit.
int convert_index_dump(TextReader* dump, FILE* work, const IndexWrite* how = NULL);

// Writes the title data file from a heading dump. Closes neither. 0 with
// the base block in *base (0 when no heading was kept), or -1 when a slot
// lies before the base or past byte 2^31 - 1, a seek or write fails, or a
// read of the dump fails (dump->failed is then set).
int build_title_file(TextReader* dump, FILE* title, uint32_t* base);

#endif
