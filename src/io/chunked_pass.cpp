// The workers of a chunked pass.
#include "io/chunked_pass.h"

#include <cstdlib>

// A test hook that every pass reads when it starts, set while none runs.
static long long s_chunk_size = CHUNK_SIZE;

void chunked_pass_set_chunk_size(long long size)
{
    s_chunk_size = size > 0 ? size : (long long)CHUNK_SIZE;
}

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
    worker->batches[worker->filling] = filled;
}

int chunked_pass_open(ChunkedPass* pass, const char* path, int workers)
{
    if (workers < 1)
        workers = 1;
    if (workers > CHUNK_WORKERS_MAX)
        workers = CHUNK_WORKERS_MAX;
    pass->worker_count = workers;
    pass->started = false;
    pass->ended = false;
    pass->failed = false;
    pass->chunk = 0;
    for (int w = 0; w < CHUNK_WORKERS_MAX; w++)
        pass->workers[w].open = false;
    pass->batch_bytes = (char*)malloc((size_t)workers * 2 * CHUNK_BATCH_SIZE);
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
                        void* const states[])
{
    for (int w = 0; w < pass->worker_count; w++) {
        ChunkWorker* worker = &pass->workers[w];
        worker->state = states[w];
        worker->stride = pass->worker_count;
        worker->convert = convert;
        worker->start = start;
        worker->chunk_size = s_chunk_size;
        worker->chunk = w;
        worker->chunk_started = false;
        worker->kept = false;
        worker->line_ended = true;
        for (int b = 0; b < 2; b++) {
            worker->batches[b].bytes = pass->batch_bytes + (size_t)(2 * w + b) * CHUNK_BATCH_SIZE;
            worker->batches[b].used = 0;
            worker->batches[b].tail = 0;
        }
        worker->filling = 0;
        platform_worker_start(&worker->thread, chunk_worker_fill_batch, worker);
        platform_worker_run(&worker->thread);
    }
    pass->started = true;
}

const ChunkBatch* chunked_pass_next(ChunkedPass* pass)
{
    if (pass->ended)
        return NULL;
    ChunkWorker* worker = &pass->workers[pass->chunk % pass->worker_count];
    platform_worker_wait(&worker->thread);
    ChunkBatch* done = &worker->batches[worker->filling];
    if (done->chunk_done)
        pass->chunk++;
    pass->ended = done->file_done;
    pass->failed = done->failed;
    if (!done->file_done) {
        worker->filling ^= 1;
        platform_worker_run(&worker->thread);
    }
    return done;
}

void chunked_pass_end(ChunkedPass* pass)
{
    for (int w = 0; w < pass->worker_count; w++) {
        ChunkWorker* worker = &pass->workers[w];
        if (pass->started)
            platform_worker_stop(&worker->thread);
        if (worker->open)
            text_reader_close(&worker->reader);
        worker->open = false;
    }
    pass->started = false;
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
