// The workers of a chunked pass.
#include "io/chunked_pass.h"

#include <cstdlib>

// Moves the reader to begin, and past the rest of the line holding the
// byte before it when begin lies after the start of the pass. False when
// the file ends first.
static bool go_to_chunk(ChunkWorker* worker, long long begin)
{
    bool inside = begin > worker->start;
    if (text_reader_seek(&worker->reader, inside ? begin - 1 : begin) != 0)
        return false;
    if (!inside)
        return true;
    char piece[4096];
    int length;
    while ((length = text_reader_read_line(&worker->reader, piece, sizeof piece)) >= 0)
        if (piece[length - 1] == '\n')
            return true;
    return false;
}

// A worker's job: fills its batch being filled with the next lines of its
// chunk, and goes on to its next chunk when the chunk is done. The batch
// is filled in a copy and stored at the end, so that the caller's reading
// of the other batch does not share a cache line with the filling.
static void chunk_worker_fill_batch(void* arg)
{
    ChunkWorker* worker = (ChunkWorker*)arg;
    ChunkBatch filled = worker->batches[worker->filling];
    ChunkBatch* batch = &filled;
    batch->used = 0;
    batch->tail = 0;
    batch->chunk_done = false;
    batch->file_done = false;
    batch->failed = false;
    long long begin = worker->start + worker->chunk * worker->chunk_size;
    long long end = begin + worker->chunk_size;
    if (!worker->chunk_started) {
        worker->chunk_started = true;
        worker->kept = false;
        worker->line_ended = true;
        if (!go_to_chunk(worker, begin))
            batch->file_done = true;
    }
    while (!batch->file_done) {
        // A line that begins at or after the end is the next chunk's.
        if (!worker->kept && worker->line_ended && text_reader_position(&worker->reader) >= end) {
            batch->chunk_done = true;
            break;
        }
        ChunkLine result =
            worker->convert(worker->state, &worker->reader, batch, worker->kept, &worker->line_ended);
        worker->kept = result == CHUNK_LINE_NO_ROOM;
        if (result == CHUNK_LINE_END)
            batch->file_done = true;
        else if (result == CHUNK_LINE_NO_ROOM)
            break;
    }
    if (batch->file_done) {
        batch->chunk_done = true;
        batch->failed = worker->reader.failed;
    }
    if (batch->chunk_done) {
        worker->chunk += worker->stride;
        worker->chunk_started = false;
    }
    batch->file_read = text_reader_position(&worker->reader);
    if (worker->finish != NULL)
        worker->finish(worker->state, batch);
    worker->batches[worker->filling] = filled;
}

// The run of a worker with a thread of its own: fills its batches in turn
// while the caller has given back room, until the file ends or the pass
// stops.
static void chunk_worker_fill_ring(ChunkWorker* worker)
{
    for (;;) {
        platform_signal_lock(worker->signal);
        while (!worker->quit && worker->filled - worker->given_back == (unsigned)worker->ring_size)
            platform_signal_wait(worker->signal);
        bool quit = worker->quit;
        platform_signal_unlock(worker->signal);
        if (quit)
            return;
        worker->filling = (int)(worker->filled % (unsigned)worker->ring_size);
        chunk_worker_fill_batch(worker);
        bool last = worker->batches[worker->filling].file_done;
        platform_signal_lock(worker->signal);
        worker->filled++;
        platform_signal_wake(worker->signal);
        platform_signal_unlock(worker->signal);
        if (last)
            return;
    }
}

static void chunk_worker_job(void* arg)
{
    ChunkWorker* worker = (ChunkWorker*)arg;
    if (worker->ring)
        chunk_worker_fill_ring(worker);
    else
        chunk_worker_fill_batch(worker);
}

// Gives batch sequence of a worker back: the ring moves on over the
// batches given back in order. A worker waiting for room is woken once
// half its ring is free (it then fills several batches for one wake-up),
// and whenever the caller has taken all it filled: the caller may be
// waiting for its next batch (chunked_pass_next wakes it too before it
// waits, for room given back earlier).
static void give_back(ChunkWorker* worker, unsigned sequence)
{
    unsigned ring = (unsigned)worker->ring_size;
    platform_signal_lock(worker->signal);
    worker->released[sequence % ring] = true;
    while (worker->given_back != worker->taken && worker->released[worker->given_back % ring]) {
        worker->released[worker->given_back % ring] = false;
        worker->given_back++;
    }
    if (2 * (ring - (worker->filled - worker->given_back)) >= ring ||
        worker->filled == worker->taken)
        platform_signal_wake(worker->signal);
    platform_signal_unlock(worker->signal);
}

// Gives the batch the caller took last back to its worker's ring, unless
// the caller holds it.
static void give_back_held(ChunkedPass* pass)
{
    if (pass->holder < 0)
        return;
    ChunkWorker* worker = &pass->workers[pass->holder];
    platform_signal_lock(worker->signal);
    unsigned sequence = worker->taken - 1;
    platform_signal_unlock(worker->signal);
    give_back(worker, sequence);
    pass->holder = -1;
}

bool chunked_pass_can_hold(const ChunkedPass* pass)
{
    for (int w = 0; w < pass->worker_count; w++)
        if (!pass->workers[w].ring)
            return false;
    return pass->started;
}

ChunkHold chunked_pass_hold(ChunkedPass* pass)
{
    assert(pass->holder >= 0 && "a batch taken with a thread's ring");
    ChunkWorker* worker = &pass->workers[pass->holder];
    platform_signal_lock(worker->signal);
    ChunkHold hold = {pass->holder, worker->taken - 1};
    platform_signal_unlock(worker->signal);
    pass->holder = -1;
    return hold;
}

void chunked_pass_release(ChunkedPass* pass, ChunkHold hold)
{
    give_back(&pass->workers[hold.worker], hold.sequence);
}

int chunked_pass_open(ChunkedPass* pass, const char* path, int workers, int ring,
                      long long chunk_size)
{
    pass->chunk_size = chunk_size > 0 ? chunk_size : (long long)CHUNK_SIZE;
    if (workers < 1)
        workers = 1;
    if (workers > CHUNK_WORKERS_MAX)
        workers = CHUNK_WORKERS_MAX;
    if (ring < 2)
        ring = 2;
    if (ring > CHUNK_RING_MAX)
        ring = CHUNK_RING_MAX;
    pass->ring_size = ring;
    pass->worker_count = workers;
    pass->started = false;
    pass->ended = false;
    pass->failed = false;
    pass->chunk = 0;
    pass->holder = -1;
    for (int w = 0; w < CHUNK_WORKERS_MAX; w++) {
        pass->workers[w].open = false;
        pass->workers[w].signal = NULL;
    }
    pass->batch_bytes = (char*)malloc((size_t)workers * (size_t)ring * CHUNK_BATCH_SIZE);
    if (pass->batch_bytes == NULL)
        return -1;
    for (int w = 0; w < workers; w++) {
        ChunkWorker* worker = &pass->workers[w];
        worker->open = text_reader_open(&worker->reader, path) == 0;
        if (!worker->open) {
            chunked_pass_end(pass);
            return -1;
        }
    }
    return 0;
}

void chunked_pass_start(ChunkedPass* pass, long long start, ChunkConvert convert,
                        void* const states[], ChunkFinish finish)
{
    for (int w = 0; w < pass->worker_count; w++) {
        ChunkWorker* worker = &pass->workers[w];
        worker->state = states[w];
        worker->stride = pass->worker_count;
        worker->convert = convert;
        worker->finish = finish;
        worker->start = start;
        worker->chunk_size = pass->chunk_size;
        worker->chunk = w;
        worker->chunk_started = false;
        worker->kept = false;
        worker->line_ended = true;
        worker->ring_size = pass->ring_size;
        for (int b = 0; b < worker->ring_size; b++) {
            worker->batches[b].bytes =
                pass->batch_bytes + (size_t)(worker->ring_size * w + b) * CHUNK_BATCH_SIZE;
            worker->batches[b].used = 0;
            worker->batches[b].tail = 0;
            worker->released[b] = false;
        }
        worker->filling = 0;
        worker->quit = false;
        worker->filled = 0;
        worker->taken = 0;
        worker->given_back = 0;
        platform_worker_start(&worker->thread, chunk_worker_job, worker);
        // The thread waits for its first run, so ring is set before it reads it.
        worker->ring = false;
        if (platform_worker_threaded(&worker->thread)) {
            worker->signal = platform_signal_create();
            worker->ring = worker->signal != NULL;
        }
        platform_worker_run(&worker->thread);
    }
    pass->started = true;
}

const ChunkBatch* chunked_pass_next(ChunkedPass* pass)
{
    if (pass->ended)
        return NULL;
    give_back_held(pass);
    int w = (int)(pass->chunk % pass->worker_count);
    ChunkWorker* worker = &pass->workers[w];
    ChunkBatch* done;
    if (worker->ring) {
        platform_signal_lock(worker->signal);
        if (worker->filled == worker->taken)
            platform_signal_wake(worker->signal);  // it may wait for less than half its ring
        while (worker->filled == worker->taken)
            platform_signal_wait(worker->signal);
        done = &worker->batches[worker->taken % (unsigned)worker->ring_size];
        worker->taken++;
        platform_signal_unlock(worker->signal);
        pass->holder = w;
    } else {
        platform_worker_wait(&worker->thread);
        done = &worker->batches[worker->filling];
    }
    if (done->chunk_done)
        pass->chunk++;
    pass->ended = done->file_done;
    pass->failed = done->failed;
    if (!worker->ring && !done->file_done) {
        worker->filling = (worker->filling + 1) % worker->ring_size;
        platform_worker_run(&worker->thread);
    }
    return done;
}

void chunked_pass_end(ChunkedPass* pass)
{
    for (int w = 0; w < pass->worker_count; w++) {
        ChunkWorker* worker = &pass->workers[w];
        if (pass->started && worker->ring) {
            platform_signal_lock(worker->signal);
            worker->quit = true;
            platform_signal_wake(worker->signal);
            platform_signal_unlock(worker->signal);
        }
        if (pass->started)
            platform_worker_stop(&worker->thread);
        if (worker->signal != NULL)
            platform_signal_destroy(worker->signal);
        worker->signal = NULL;
        if (worker->open)
            text_reader_close(&worker->reader);
        worker->open = false;
    }
    pass->started = false;
    pass->holder = -1;
    free(pass->batch_bytes);
    pass->batch_bytes = NULL;
}

bool chunked_pass_failed(const ChunkedPass* pass)
{
    return pass->failed;
}

long long chunked_pass_file_size(const ChunkedPass* pass)
{
    return pass->workers[0].reader.size;
}
