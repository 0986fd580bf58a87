// The write-behind of the block writer.
#include "io/block_writer.h"

#include <cstdlib>

// Job of the write-behind: it reads pending and pending_length, so both must stay unchanged while
// it runs.
static void write_pending(void* arg)
{
    BlockWriter* writer = (BlockWriter*)arg;
    fwrite(writer->pending, 1, writer->pending_length, writer->file);
}

int block_writer_start(BlockWriter* writer, FILE* file, size_t size)
{
    // block_writer_room may be asked for up to BLOCK_WRITER_SIZE bytes, which an emptied block
    // must be able to hold.
    if (size < BLOCK_WRITER_SIZE)
        size = BLOCK_WRITER_SIZE;
    writer->size = size;
    writer->blocks = (char*)malloc(2 * size);
    if (writer->blocks == NULL)
        return -1;
    writer->file = file;
    writer->bytes = writer->blocks;
    writer->used = 0;
    writer->pending = NULL;
    writer->pending_length = 0;
    platform_worker_start(&writer->write_behind, write_pending, writer);
    return 0;
}

void block_writer_flush(BlockWriter* writer)
{
    if (writer->used == 0)
        return;
    // The previous block must be written before pending is replaced and before that block is
    // filled again.
    platform_worker_wait(&writer->write_behind);
    writer->pending = writer->bytes;
    writer->pending_length = writer->used;
    platform_worker_run(&writer->write_behind);
    char* second = writer->blocks + writer->size;
    writer->bytes = writer->bytes == writer->blocks ? second : writer->blocks;
    writer->used = 0;
}

void block_writer_finish(BlockWriter* writer)
{
    block_writer_flush(writer);
    // The job may still be reading the last block, so it is stopped before the free.
    platform_worker_stop(&writer->write_behind);
    free(writer->blocks);
    writer->blocks = NULL;
    writer->bytes = NULL;
}

void block_writer_write_direct(BlockWriter* writer, const char* bytes, size_t length)
{
    block_writer_flush(writer);
    // The flush only starts a write, or returns at once on an empty block; without this wait the
    // bytes could overtake earlier ones.
    platform_worker_wait(&writer->write_behind);
    fwrite(bytes, 1, length, writer->file);
}
