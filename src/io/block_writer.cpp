// The write-behind of the block writer.
#include "io/block_writer.h"

static char s_blocks[2][BLOCK_WRITER_SIZE];

static void write_pending(void* arg)
{
    BlockWriter* writer = (BlockWriter*)arg;
    fwrite(writer->pending, 1, writer->pending_length, writer->file);
}

void block_writer_start(BlockWriter* writer, FILE* file)
{
    writer->file = file;
    writer->bytes = s_blocks[0];
    writer->used = 0;
    writer->pending = NULL;
    writer->pending_length = 0;
    platform_worker_start(&writer->write_behind, write_pending, writer);
}

void block_writer_flush(BlockWriter* writer)
{
    if (writer->used == 0)
        return;
    platform_worker_wait(&writer->write_behind);
    writer->pending = writer->bytes;
    writer->pending_length = writer->used;
    platform_worker_run(&writer->write_behind);
    writer->bytes = writer->bytes == s_blocks[0] ? s_blocks[1] : s_blocks[0];
    writer->used = 0;
}

void block_writer_finish(BlockWriter* writer)
{
    block_writer_flush(writer);
    platform_worker_stop(&writer->write_behind);
}

void block_writer_write_direct(BlockWriter* writer, const char* bytes, size_t length)
{
    block_writer_flush(writer);
    platform_worker_wait(&writer->write_behind);
    fwrite(bytes, 1, length, writer->file);
}
