// Output gathered in blocks: the pieces of a long pass are copied into one
// buffer and handed to the file BLOCK_WRITER_SIZE bytes at a time, instead
// of one stdio call per piece. A failed write shows on the file (ferror),
// as for any other write, and is found when the file is closed.
#ifndef DICTBAKE_BLOCK_WRITER_H
#define DICTBAKE_BLOCK_WRITER_H

#include <cstdio>
#include <cstring>

enum { BLOCK_WRITER_SIZE = 1 << 16 };

struct BlockWriter {
    FILE* file;
    size_t used;
    char bytes[BLOCK_WRITER_SIZE];
};

inline void block_writer_start(BlockWriter* writer, FILE* file)
{
    writer->file = file;
    writer->used = 0;
}

// Hands what the block holds to the file.
inline void block_writer_flush(BlockWriter* writer)
{
    if (writer->used > 0)
        fwrite(writer->bytes, 1, writer->used, writer->file);
    writer->used = 0;
}

// Room for at least length bytes (at most BLOCK_WRITER_SIZE) at the end of
// the block: the caller writes there and adds what it wrote to used.
inline char* block_writer_room(BlockWriter* writer, size_t length)
{
    if (BLOCK_WRITER_SIZE - writer->used < length)
        block_writer_flush(writer);
    return writer->bytes + writer->used;
}

// Appends length bytes; a piece larger than the block goes to the file
// directly.
inline void block_writer_write(BlockWriter* writer, const char* bytes, size_t length)
{
    if (length > BLOCK_WRITER_SIZE - writer->used) {
        block_writer_flush(writer);
        if (length >= BLOCK_WRITER_SIZE) {
            fwrite(bytes, 1, length, writer->file);
            return;
        }
    }
    memcpy(writer->bytes + writer->used, bytes, length);
    writer->used += length;
}

#endif
