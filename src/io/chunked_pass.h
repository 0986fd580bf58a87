// A text file's lines converted on worker threads and taken in file
// order. From a start offset on, the file is cut into chunks of a fixed
// size, and the pass's workers (CHUNK_WORKERS unless the caller asks
// for another count) take the chunks in turn: each reads the
// lines that begin in its chunk with a reader of its own and stores what
// the caller's conversion makes of them in a batch, while the caller
// takes the finished batches in file order. With a thread of its own, a
// worker fills its ring of batches ahead while the caller takes them, and
// waits only when all of them are out. A line begins in the chunk
// that holds its first byte and is read whole by that chunk's worker,
// even when it runs on into the next chunk; a worker starting a chunk
// passes over the rest of the line that holds the byte before it.
//
// A read of the file that fails in a chunk ends the pass there: that
// chunk's last batch is the last one, and the pass counts as failed.
//
// Each pass owns its readers and batches (made by chunked_pass_open,
// released by chunked_pass_end) and each worker converts over the state
// its caller hands it, so that passes may run side by side.
#ifndef DICTBAKE_CHUNKED_PASS_H
#define DICTBAKE_CHUNKED_PASS_H

#include <cassert>
#include <cstddef>

#include "io/text_reader.h"
#include "platform/platform.h"

enum {
    CHUNK_WORKERS = 3,      // the workers of a pass unless its caller asks otherwise
    CHUNK_WORKERS_MAX = 8,
    // Batches of each worker: with a thread, it fills those the caller has
    // given back while the caller takes the others in turn. A caller that
    // holds batches (chunked_pass_hold) may ask for more of them.
    CHUNK_RING = 4,
    CHUNK_RING_MAX = 16,
    CHUNK_BATCH_SIZE = 1 << 18,
    // A chunk and the end of its last line come in one read.
    CHUNK_SIZE = TEXT_READER_BLOCK_SIZE - (8 << 10),
};

struct alignas(64) ChunkBatch {
    char* bytes;  // CHUNK_BATCH_SIZE bytes
    size_t used;  // from the front
    size_t tail;  // from the end, for a conversion that stores fixed records there
    bool chunk_done;     // the last batch of its chunk
    bool file_done;      // the file ended in its chunk: no batch follows
    bool failed;         // with file_done: a read failed, it is not the end
    long long file_read; // bytes of the file read when it was finished
};

// Room for a record of at most max bytes at the end of batch, or NULL when
// the batch has no room left for it (the conversion then keeps its line
// for the next batch). An empty batch holds any record: a conversion that
// breaks this would never get on, so it fails here.
inline char* chunk_batch_reserve(ChunkBatch* batch, size_t max)
{
    if (CHUNK_BATCH_SIZE - batch->used - batch->tail < max) {
        assert(batch->used + batch->tail > 0 && "an empty batch holds any record");
        return NULL;
    }
    return batch->bytes + batch->used;
}

// Adds the record of size bytes written at the reserved room, its end
// rounded up to align (a power of two) for the record after it.
inline void chunk_batch_commit(ChunkBatch* batch, size_t size, size_t align)
{
    batch->used += (size + align - 1) & ~(align - 1);
}

// The same with a fixed record of tail_size bytes as well, written in the
// reserved room's last tail_size bytes before the batch's records at its
// end (the room reserved must take both).
inline void chunk_batch_commit_tail(ChunkBatch* batch, size_t size, size_t tail_size)
{
    batch->used += size;
    batch->tail += tail_size;
}

// Where the next fixed record of size bytes goes, below those at the end.
inline char* chunk_batch_tail_room(ChunkBatch* batch, size_t size)
{
    return batch->bytes + CHUNK_BATCH_SIZE - batch->tail - size;
}

enum ChunkLine {
    CHUNK_LINE_STORED,   // the line is done (stored, or passed over)
    CHUNK_LINE_NO_ROOM,  // it does not fit the batch: the conversion keeps it
    CHUNK_LINE_END,      // the file has no more lines
};

// One worker's conversion: reads the next line with reader (or, when kept
// is true, takes the line it kept when the last batch had no room) and
// appends what it makes of it at batch->bytes + batch->used, moving used.
// It sets *line_ended to false for a piece of a line that goes on (a line
// longer than it reads at once), else to true. An empty batch must always
// have room for a line.
typedef ChunkLine (*ChunkConvert)(void* state, TextReader* reader, ChunkBatch* batch, bool kept,
                                  bool* line_ended);

// What a conversion may do with a batch once it is full, on the worker,
// before the caller takes it (such as ordering its records).
typedef void (*ChunkFinish)(void* state, ChunkBatch* batch);

struct alignas(64) ChunkWorker {
    TextReader reader;
    bool open;
    void* state;
    ChunkConvert convert;
    ChunkFinish finish;    // NULL for none
    long long start;       // of the pass
    long long chunk_size;
    long long chunk;       // the chunk being read
    int stride;            // chunks from one of its chunks to its next: the workers of the pass
    bool chunk_started;    // the reader was moved there
    bool kept;             // the conversion keeps a line for the next batch
    bool line_ended;       // the reader is at the start of a line
    ChunkBatch batches[CHUNK_RING_MAX];
    int ring_size;  // batches used
    int filling;  // the batch being filled
    // With a thread of its own, one run fills the batches of the whole
    // pass: filled, taken and given_back count batches under signal, and
    // the worker fills while fewer than ring_size are out. The caller may
    // give batches back out of order: released marks them until those
    // before them are back too. Without a thread, each run fills one
    // batch, as the caller asks for it.
    bool ring;
    bool quit;
    unsigned filled;
    unsigned taken;
    unsigned given_back;
    bool released[CHUNK_RING_MAX];
    PlatformSignal* signal;
    PlatformWorker thread;
};

struct ChunkedPass {
    ChunkWorker workers[CHUNK_WORKERS_MAX];
    int worker_count;
    long long chunk_size;
    char* batch_bytes;  // the batches of every worker, one block
    long long chunk;  // the chunk the caller is at
    int holder;       // the worker whose batch the caller holds, -1 for none
    int ring_size;    // batches of each worker
    bool started;
    bool ended;       // the last batch was taken
    bool failed;      // the last batch taken ended at a failed read
};

// Opens a reader of path for each of workers workers (1 to
// CHUNK_WORKERS_MAX, clamped) and makes their batches; the file is cut
// into chunks of chunk_size bytes (0: CHUNK_SIZE; tests take smaller
// ones). 0, or -1 when path cannot be opened or the batches cannot be had
// (nothing is left open then).
int chunked_pass_open(ChunkedPass* pass, const char* path, int workers = CHUNK_WORKERS,
                      int ring = CHUNK_RING, long long chunk_size = 0);

// Starts the workers at byte start of the file, which begins a line (or
// goes on where a reader of the file stopped); each converts with
// convert, over its own state (states[w], one for each worker opened),
// and hands each batch it filled to finish (when not NULL) first.
void chunked_pass_start(ChunkedPass* pass, long long start, ChunkConvert convert,
                        void* const states[], ChunkFinish finish = NULL);

// Waits for the next batch in file order, asks its worker for the batch
// after it and returns it, or NULL after the last. The batch returned
// stays valid until the next call.
const ChunkBatch* chunked_pass_next(ChunkedPass* pass);

// A batch kept by the caller beyond the next call of chunked_pass_next.
struct ChunkHold {
    int worker;
    unsigned sequence;
};

// True when batches can be held: every worker has a thread of its own
// (known once the pass started).
bool chunked_pass_can_hold(const ChunkedPass* pass);

// Keeps the batch chunked_pass_next returned last until
// chunked_pass_release; its worker fills no more than its ring while
// held batches are out.
ChunkHold chunked_pass_hold(ChunkedPass* pass);

// Gives a held batch back; may be called from any thread, in any order.
void chunked_pass_release(ChunkedPass* pass, ChunkHold hold);

// Stops the workers (when started), closes their readers and releases
// the batches; the pass may stop before its last batch. Held batches
// need not be given back first.
void chunked_pass_end(ChunkedPass* pass);

// True when the pass ended at a read of the file that failed, not at its
// end (known once chunked_pass_next has given its last batch).
bool chunked_pass_failed(const ChunkedPass* pass);

// Size of the file as opened, -1 when unknown.
long long chunked_pass_file_size(const ChunkedPass* pass);

#endif
