// A chunked pass gives its file's lines in order with any count of
// workers; one that meets a read error ends there and says so, one that
// reads its file to the end does not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "io/chunked_pass.h"
#include "unit/temp_dir.h"

namespace {

// Stores each line as it is read.
ChunkLine copy_line(void*, TextReader* reader, ChunkBatch* batch, bool, bool* line_ended)
{
    char line[64];
    *line_ended = true;
    // Room is checked before the read, because a line taken from the reader could not be put back.
    // With fewer than 64 bytes left the line stays unread and the batch is closed.
    if (CHUNK_BATCH_SIZE - batch->used < sizeof line)
        return CHUNK_LINE_NO_ROOM;
    int length = text_reader_read_line(reader, line, sizeof line);
    // End of file and a read error look the same here; chunked_pass_failed tells them apart
    // afterwards.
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

Read read_pass(const char* path, long long chunk_size, int workers = CHUNK_WORKERS)
{
    ChunkedPass pass;
    EXPECT_EQ(chunked_pass_open(&pass, path, workers, CHUNK_RING, chunk_size), 0);
    void* states[CHUNK_WORKERS_MAX] = {};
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
    std::string lines;
    for (int i = 0; i < 100; i++)
        lines += "line " + std::to_string(i) + "\n";
    test::write_file("input.txt", lines);
    mkdir("directory", 0755);
    Read file = read_pass("input.txt", 4);
    EXPECT_EQ(file.lines, lines);
    EXPECT_FALSE(file.failed);
    Read directory = read_pass("directory", 4);
    EXPECT_EQ(directory.lines, "");
    EXPECT_TRUE(directory.failed);
}

TEST(ChunkedPass, AnyCountOfWorkersGivesTheLinesInOrder)
{
    test::TempDir dir;
    std::string lines;
    for (int i = 0; i < 3000; i++)
        lines += std::string((size_t)(i % 23), 'x') + std::to_string(i) + "\n";
    test::write_file("input.txt", lines);
    // 0 and 99 are clamped to 1 and the most a pass takes.
    for (int workers : {1, 2, 3, 5, (int)CHUNK_WORKERS_MAX, 0, 99}) {
        Read read = read_pass("input.txt", 10, workers);
        EXPECT_EQ(read.lines, lines) << workers << " workers";
        EXPECT_FALSE(read.failed);
    }
}

TEST(ChunkedPass, TwoPassesAtOnceKeepTheirBatches)
{
    test::TempDir dir;
    std::string lines[2];
    for (int i = 0; i < 20000; i++) {
        lines[0] += "a" + std::to_string(i) + "\n";
        lines[1] += "line b " + std::to_string(i * 7) + "\n";
    }
    test::write_file("a.txt", lines[0]);
    test::write_file("b.txt", lines[1]);
    ChunkedPass passes[2];
    void* states[CHUNK_WORKERS] = {};
    ASSERT_EQ(chunked_pass_open(&passes[0], "a.txt", CHUNK_WORKERS, CHUNK_RING, 64), 0);
    ASSERT_EQ(chunked_pass_open(&passes[1], "b.txt", CHUNK_WORKERS, CHUNK_RING, 64), 0);
    for (ChunkedPass& pass : passes)
        chunked_pass_start(&pass, 0, copy_line, states);
    // Batches taken in turn from both passes while their workers run.
    std::string read[2];
    bool ended[2] = {false, false};
    while (!ended[0] || !ended[1]) {
        for (int p = 0; p < 2; p++) {
            const ChunkBatch* batch = ended[p] ? NULL : chunked_pass_next(&passes[p]);
            if (batch == NULL)
                ended[p] = true;
            else
                read[p].append(batch->bytes, batch->used);
        }
    }
    for (ChunkedPass& pass : passes) {
        EXPECT_FALSE(chunked_pass_failed(&pass));
        chunked_pass_end(&pass);
    }
    EXPECT_EQ(read[0], lines[0]);
    EXPECT_EQ(read[1], lines[1]);
}

// Batches held by the caller fill its worker's ring; one of them given
// back by another thread while the caller waits for its next batch must
// let the worker go on, however little of the ring is free.
TEST(ChunkedPass, ABatchGivenBackWhileTheCallerWaitsLetsTheWorkerGoOn)
{
    test::TempDir dir;
    std::string text;
    for (int i = 0; i < 400; i++)
        text += "line " + std::to_string(i) + "\n";
    test::write_file("lines.txt", text);
    ChunkedPass pass;
    ASSERT_EQ(chunked_pass_open(&pass, "lines.txt", 1, CHUNK_RING, 64), 0);
    void* states[CHUNK_WORKERS_MAX] = {};
    chunked_pass_start(&pass, 0, copy_line, states);
    if (!chunked_pass_can_hold(&pass)) {
        chunked_pass_end(&pass);
        GTEST_SKIP() << "no threads for the workers";
    }
    ChunkHold held[CHUNK_RING - 1];
    for (ChunkHold& hold : held) {
        ASSERT_NE(chunked_pass_next(&pass), nullptr);
        hold = chunked_pass_hold(&pass);
    }
    ASSERT_NE(chunked_pass_next(&pass), nullptr);  // the ring's last batch
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        chunked_pass_release(&pass, held[0]);
    });
    EXPECT_NE(chunked_pass_next(&pass), nullptr);
    giver.join();
    for (int i = 1; i < CHUNK_RING - 1; i++)
        chunked_pass_release(&pass, held[i]);
    while (chunked_pass_next(&pass) != NULL) {
    }
    chunked_pass_end(&pass);
}

}  // namespace
