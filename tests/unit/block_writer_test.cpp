// Output through the block writer: the file holds exactly the pieces, in
// order, whatever their sizes against the block; a failed write shows
// when the file is closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "io/block_writer.h"
#include "platform/platform.h"
#include "unit/temp_dir.h"

namespace {

// Bytes that tell every position apart from its neighbours' (no period
// of a block size or a simple fraction of it).
std::string piece_bytes(size_t from, size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++) {
        size_t at = from + i;
        bytes[i] = (char)(at * 131 + at / 251);
    }
    return bytes;
}

// Writes pieces of the given sizes through the writer, each second one
// into the room it asks for (those at most a block), and gives back what
// was written. The bytes are made first, so that blocks fill as fast as
// they can and the write-behind is still busy when the next block is full.
// block: the writer's block size.
std::string write_pieces(FILE* file, const std::vector<size_t>& sizes,
                         size_t block = BLOCK_WRITER_SIZE)
{
    size_t total = 0;
    for (size_t size : sizes)
        total += size;
    std::string all = piece_bytes(0, total);
    BlockWriter writer;
    EXPECT_EQ(block_writer_start(&writer, file, block), 0);
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
        const char* piece = all.data() + at;
        if (i % 2 == 1 && sizes[i] <= BLOCK_WRITER_SIZE) {
            char* room = block_writer_room(&writer, sizes[i]);
            memcpy(room, piece, sizes[i]);
            writer.used += sizes[i];
        } else {
            block_writer_write(&writer, piece, sizes[i]);
        }
        at += sizes[i];
    }
    block_writer_finish(&writer);
    return all;
}

TEST(BlockWriter, FileHoldsThePiecesInOrder)
{
    test::TempDir dir;
    // The writer's own block size and a larger one that a caller asks for.
    for (size_t B : {(size_t)BLOCK_WRITER_SIZE, (size_t)4 * BLOCK_WRITER_SIZE}) {
        SCOPED_TRACE(B);
        // Pieces below, at and above the block size, that fill a block
        // exactly, leave it one byte short, or arrive when it is empty.
        std::vector<size_t> sizes = {1,     B - 1, 1,     B,     B,     0,     3 * B + 5, 7,
                                     B - 7, 4095,  B + 1, 65536, B / 2, B / 2, B / 2 + 1, 100,
                                     B,     2,     B - 2, 1,     B - 1, 3,     2 * B,     1};
        for (int i = 0; i < 40; i++)
            sizes.push_back((size_t)(i * 7919) % (B / 3));  // many blocks of small pieces
        FILE* file = platform_create_binary("out.bin");
        ASSERT_NE(file, nullptr);
        std::string written = write_pieces(file, sizes, B);
        ASSERT_GT(written.size(), (size_t)8 * B);
        EXPECT_EQ(platform_close_checked(file), 0);
        EXPECT_TRUE(e2e::read_file("out.bin") == written);
    }
}

TEST(BlockWriter, TwoWritersAtOnceKeepTheirBlocks)
{
    test::TempDir dir;
    const size_t B = BLOCK_WRITER_SIZE;
    FILE* files[2] = {platform_create_binary("a.bin"), platform_create_binary("b.bin")};
    ASSERT_NE(files[0], nullptr);
    ASSERT_NE(files[1], nullptr);
    BlockWriter writers[2];
    for (int w = 0; w < 2; w++)
        ASSERT_EQ(block_writer_start(&writers[w], files[w]), 0);
    std::string expected[2];
    // Pieces taken in turn, so that both writers hold unwritten blocks.
    for (size_t i = 0; i < 24; i++) {
        for (int w = 0; w < 2; w++) {
            std::string piece = piece_bytes(expected[w].size() + (size_t)w, B / 3 + i);
            block_writer_write(&writers[w], piece.data(), piece.size());
            expected[w] += piece;
        }
    }
    for (int w = 0; w < 2; w++) {
        block_writer_finish(&writers[w]);
        EXPECT_EQ(platform_close_checked(files[w]), 0);
    }
    EXPECT_TRUE(e2e::read_file("a.bin") == expected[0]);
    EXPECT_TRUE(e2e::read_file("b.bin") == expected[1]);
}

TEST(BlockWriter, FailedWriteShowsAtTheClose)
{
    FILE* file = fopen("/dev/full", "wb");
    if (file == NULL)
        GTEST_SKIP() << "no /dev/full";
    write_pieces(file, {100, BLOCK_WRITER_SIZE, 5 * BLOCK_WRITER_SIZE, 100});
    EXPECT_EQ(platform_close_checked(file), -1);
}

}  // namespace
