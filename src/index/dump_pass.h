// The skeleton that the index dump and the heading dump share: after the
// lines read in front (the header of an index dump), the dump's remaining
// lines are converted by the workers of a chunked pass, each worker
// storing one record per line in its batch, and the records come back in
// dump order for the caller to write or to log as invalid lines.
#ifndef DICTBAKE_DUMP_PASS_H
#define DICTBAKE_DUMP_PASS_H

#include <cstddef>

#include "index/index.h"
#include "io/chunked_pass.h"
#include "io/text_reader.h"

// A worker's line. A line longer than DUMP_LINE_SIZE comes in pieces,
// each taken as a line of its own. On cache lines of its own, as is every
// worker's state: it is written by its worker alone.
struct alignas(64) DumpLine {
    bool line_ended;  // the piece held ends its line
    char line[DUMP_LINE_SIZE];
};

// A worker's next line: reads it into d (or, when kept, takes the one it
// held when the last batch had no room) and reserves record_max bytes of
// batch for its record. Returns the room, or NULL with *stop set: to
// CHUNK_LINE_END at the end of the dump, CHUNK_LINE_NO_ROOM when the
// batch is full (the line is kept).
char* dump_line_next(DumpLine* d, TextReader* reader, ChunkBatch* batch, bool kept,
                     bool* line_ended, size_t record_max, ChunkLine* stop);

struct DumpPass {
    ChunkedPass chunks;
    TextReader* dump;
    bool first_logged;      // no line logged yet
    const char* kind_word;  // かな, 表記 or 英字 when the dump is one of INDEX_KINDS', else ""
    bool quiet;             // no progress shown
};

// Starts the workers at the dump's reading position, converting with
// convert, worker w over states[w], each full batch handed to finish
// (when not NULL) on its worker. quiet: the pass shows no progress (it
// runs beside the step's own work, whose progress line it is not).
// chunk_size: of the pass's chunks when the run sets none (0: the pass's
// own). 0, or -1 when the dump cannot be opened again.
int dump_pass_start(DumpPass* pass, TextReader* dump, ChunkConvert convert,
                    void* const states[CHUNK_WORKERS], bool quiet = false,
                    ChunkFinish finish = NULL, long long chunk_size = 0);

// The next batch in dump order, with the progress shown (unless quiet);
// NULL after the last.
const ChunkBatch* dump_pass_next(DumpPass* pass);

// Logs an invalid line (with its line end) as "what: line"; the first
// line logged by the pass ends the open progress line first, in the log
// only.
void dump_pass_log_invalid(DumpPass* pass, const char* what, const char* line);

// Logs, in the same way, a line of the dump whose key or heading (part:
// キー or 見出し) was cut at KEY_TEXT_SIZE - 1 bytes, with its position
// ("[%08lX:%04X]"); file_word names the dump (インデックスファイル or
// 見出しファイル, after the kind's word).
void dump_pass_log_cut(DumpPass* pass, const char* file_word, const char* position,
                       const char* part);

// Ends the pass. 0, or -1 when it ended at a read of the dump that
// failed, which sets dump->failed: the dump's failure, whichever reader
// met it.
int dump_pass_end(DumpPass* pass);

#endif
