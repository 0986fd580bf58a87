// Output gathered in blocks: the pieces of a long pass are copied into a
// block (BLOCK_WRITER_SIZE bytes unless the caller asks for larger ones:
// each hand-over wakes the write-behind), and a full block is handed to the file
// on a thread of its own while the pass fills the other block, so that
// the system's copy of the bytes overlaps the pass. A failed write shows
// on the file (ferror), as for any other write, and is found when the
// file is closed. Between block_writer_start and block_writer_finish only
// the writer touches the file. Each writer owns its two blocks, made by
// block_writer_start and released by block_writer_finish.
#ifndef DICTBAKE_BLOCK_WRITER_H
#define DICTBAKE_BLOCK_WRITER_H

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

enum { BLOCK_WRITER_SIZE = 1 << 18 };

struct BlockWriter {
    FILE* file;
    char* blocks;  // both blocks, one after the other
    char* bytes;   // the block being filled
    size_t used;
    size_t size;   // of each block
    PlatformWorker write_behind;  // writes the other block
    const char* pending;
    size_t pending_length;
};

// Makes the blocks of size bytes (at least BLOCK_WRITER_SIZE) and starts
// the write-behind. 0, or -1 when the blocks cannot be had (nothing is
// left to finish then).
int block_writer_start(BlockWriter* writer, FILE* file, size_t size = BLOCK_WRITER_SIZE);

// Hands what the block holds to the file and goes on in the other block.
void block_writer_flush(BlockWriter* writer);

// Hands everything to the file and waits until it is written; the writer
// is done with the file and its blocks are released.
void block_writer_finish(BlockWriter* writer);

// Writes bytes straight to the file, after everything handed to it.
void block_writer_write_direct(BlockWriter* writer, const char* bytes, size_t length);

// Room for at least length bytes (at most BLOCK_WRITER_SIZE) at the end of
// the block: the caller writes there and adds what it wrote to used.
inline char* block_writer_room(BlockWriter* writer, size_t length)
{
    if (writer->size - writer->used < length)
        block_writer_flush(writer);
    return writer->bytes + writer->used;
}

// Appends length bytes; a piece larger than a block goes to the file
// directly.
inline void block_writer_write(BlockWriter* writer, const char* bytes, size_t length)
{
    if (length > writer->size - writer->used) {
        block_writer_flush(writer);
        if (length >= writer->size) {
            block_writer_write_direct(writer, bytes, length);
            return;
        }
    }
    memcpy(writer->bytes + writer->used, bytes, length);
    writer->used += length;
}

#endif
