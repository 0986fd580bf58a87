// A chunked pass that meets a read error ends there and says so; one that
// reads its file to the end does not.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>

#include "io/chunked_pass.h"
#include "unit/temp_dir.h"

namespace {

// Stores each line as it is read.
ChunkLine copy_line(void*, TextReader* reader, ChunkBatch* batch, bool, bool* line_ended)
{
    char line[64];
    *line_ended = true;
    if (CHUNK_BATCH_SIZE - batch->used < sizeof line)
        return CHUNK_LINE_NO_ROOM;
    int length = text_reader_read_line(reader, line, sizeof line);
    if (length < 0)
        return CHUNK_LINE_END;
    memcpy(batch->bytes + batch->used, line, (size_t)length);
    batch->used += (size_t)length;
    return CHUNK_LINE_STORED;
}

struct Read {
    std::string lines;
    bool failed;
};

Read read_pass(const char* path)
{
    static ChunkedPass pass;
    EXPECT_EQ(chunked_pass_open(&pass, path), 0);
    void* states[CHUNK_WORKERS] = {};
    chunked_pass_start(&pass, 0, copy_line, states);
    Read read;
    const ChunkBatch* batch;
    while ((batch = chunked_pass_next(&pass)) != NULL)
        read.lines.append(batch->bytes, batch->used);
    read.failed = chunked_pass_failed(&pass);
    chunked_pass_end(&pass);
    return read;
}

TEST(ChunkedPass, AReadErrorEndsThePassAsAFailure)
{
    test::TempDir dir;
    chunked_pass_set_chunk_size(4);
    std::string lines;
    for (int i = 0; i < 100; i++)
        lines += "line " + std::to_string(i) + "\n";
    test::write_file("input.txt", lines);
    mkdir("directory", 0755);
    Read file = read_pass("input.txt");
    EXPECT_EQ(file.lines, lines);
    EXPECT_FALSE(file.failed);
    Read directory = read_pass("directory");
    EXPECT_EQ(directory.lines, "");
    EXPECT_TRUE(directory.failed);
    chunked_pass_set_chunk_size(0);
}

}  // namespace
