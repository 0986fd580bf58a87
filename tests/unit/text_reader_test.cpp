// Text-mode line reading: CR LF read as LF, fgets-like pieces.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "io/text_reader.h"
#include "unit/temp_dir.h"

namespace {

std::vector<std::string> read_lines(const std::string& bytes, int size)
{
    {
        std::ofstream out("input.txt", std::ios::binary);
        out << bytes;
    }
    TextReader reader;
    EXPECT_EQ(text_reader_open(&reader, "input.txt"), 0);
    std::vector<std::string> lines;
    std::vector<char> buffer((size_t)size);
    int n;
    while ((n = text_reader_read_line(&reader, buffer.data(), size)) >= 0)
        lines.push_back(std::string(buffer.data(), (size_t)n));
    text_reader_close(&reader);
    return lines;
}

TEST(TextReader, Lines)
{
    test::TempDir dir;
    struct Case {
        std::string bytes;
        int size;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\n", 16, {"a\n", "b\n"}},
        {"a\rb\r\n", 16, {"a\rb\n"}},
        {"ab\r\r\n", 16, {"ab\r\n"}},
        {"last", 16, {"last"}},
        {"", 16, {}},
        {"abcdef\n", 4, {"abc", "def", "\n"}},
        {"abc\r\nx", 4, {"abc", "\n", "x"}},
        {"ab\r\nx", 4, {"ab\n", "x"}},
        {std::string("a\0b\n", 4), 16, {std::string("a\0b\n", 4)}},
        {"\r", 16, {"\r"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(read_lines(c.bytes, c.size), c.lines) << c.bytes;
}

TEST(TextReader, CrLfAcrossTheReadBuffer)
{
    test::TempDir dir;
    // The CR of the first line end is the last byte of one buffer fill.
    std::string first((1 << 18) - 1, 'x');
    std::vector<std::string> lines = read_lines(first + "\r\nnext\r\n", 1 << 20);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], first + "\n");
    EXPECT_EQ(lines[1], "next\n");
}

TEST(TextReader, PositionCountsTheFileBytesAcrossBufferFills)
{
    test::TempDir dir;
    std::string first((1 << 18) + 10, 'x');
    {
        std::ofstream out("input.txt", std::ios::binary);
        out << first << "\r\nab\r\n";
    }
    TextReader reader;
    ASSERT_EQ(text_reader_open(&reader, "input.txt"), 0);
    EXPECT_EQ(reader.size, (long long)first.size() + 6);
    EXPECT_EQ(text_reader_position(&reader), 0);
    std::vector<char> buffer(1 << 20);
    std::vector<long long> positions;
    while (text_reader_read_line(&reader, buffer.data(), (int)buffer.size()) >= 0)
        positions.push_back(text_reader_position(&reader));
    text_reader_close(&reader);
    std::vector<long long> expected = {(long long)first.size() + 2, (long long)first.size() + 6};
    EXPECT_EQ(positions, expected) << "a CR LF line end counts as two bytes read";
}

// What a read of each line gives, by the rule: CR LF is one LF, then
// fgets-like pieces of at most size - 1 bytes; with the file position
// (raw bytes) after each piece.
struct Piece {
    std::string text;
    long long position;
    bool operator==(const Piece& o) const { return text == o.text && position == o.position; }
};
std::vector<Piece> expected_pieces(const std::string& file, long long from, int size)
{
    std::string text;
    std::vector<long long> raw_end;  // raw offset after each translated byte
    for (size_t i = (size_t)from; i < file.size(); i++) {
        if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')
            i++;
        text += file[i];
        raw_end.push_back((long long)i + 1);
    }
    std::vector<Piece> pieces;
    size_t room = (size_t)size - 1;
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        while (length < room && at + length < text.size())
            if (text[at + length++] == '\n')
                break;
        pieces.push_back({text.substr(at, length), raw_end[at + length - 1]});
        at += length;
    }
    return pieces;
}

std::vector<Piece> read_pieces(TextReader* reader, int size, size_t most = (size_t)-1)
{
    std::vector<Piece> pieces;
    std::vector<char> buffer((size_t)size);
    int n;
    while (pieces.size() < most && (n = text_reader_read_line(reader, buffer.data(), size)) >= 0)
        pieces.push_back({std::string(buffer.data(), (size_t)n), text_reader_position(reader)});
    return pieces;
}

// A file of many read blocks: lines from empty to longer than two blocks,
// and at the block boundaries a CR LF split between the blocks, a lone CR
// before one, a line end right after one and a NUL.
std::string many_block_file()
{
    const size_t B = TEXT_READER_BLOCK_SIZE;
    std::string file;
    for (size_t i = 0; file.size() < 12 * B; i++) {
        file += std::string((i * i * 7919) % (B * 5 / 2), (char)('a' + i % 26));
        file += i % 3 == 0 ? "\r\n" : "\n";
        if (i % 4 == 1)
            file += "\r\n\n";
    }
    const std::string boundaries[] = {"\r\n", "\rq", "\n", std::string("\0x", 2), "\r\r\n"};
    for (size_t k = 1; k < 12; k++)
        file.replace(k * B - 1, boundaries[k % 5].size(), boundaries[k % 5]);
    return file + "\r";  // a lone CR ends the file
}

TEST(TextReader, ReadAheadAcrossManyBlocks)
{
    test::TempDir dir;
    std::string file = many_block_file();
    {
        std::ofstream out("input.txt", std::ios::binary);
        out << file;
    }
    const int B = TEXT_READER_BLOCK_SIZE;
    for (int size : {1 << 20, 1000, 2, B, B + 1}) {
        TextReader reader;
        ASSERT_EQ(text_reader_open(&reader, "input.txt"), 0);
        std::vector<Piece> pieces = read_pieces(&reader, size);
        text_reader_close(&reader);
        EXPECT_TRUE(pieces == expected_pieces(file, 0, size)) << "size " << size;
    }
}

TEST(TextReader, SeekGoesOnReadingFromTheOffset)
{
    test::TempDir dir;
    std::string file = many_block_file();
    {
        std::ofstream out("input.txt", std::ios::binary);
        out << file;
    }
    const long long B = TEXT_READER_BLOCK_SIZE;
    long long size = (long long)file.size();
    long long crlf = (long long)file.find("\r\n", 100);
    // Each seek follows the reads after the one before, on one reader.
    struct Case {
        long long offset;
        size_t pieces;  // read before the next seek
    } cases[] = {
        {0, 3},        {B / 2 + 3, 5}, {crlf, 2},      {crlf + 1, 2},      {B - 1, 4},
        {3 * B, 2},    {size - 1, 9},  {size, 1},      {size + 1000, 1},   {7 * B + 11, (size_t)-1},
        {0, (size_t)-1},
    };
    TextReader reader;
    ASSERT_EQ(text_reader_open(&reader, "input.txt"), 0);
    read_pieces(&reader, 1000, 40);  // the read-ahead is running
    for (const Case& c : cases) {
        ASSERT_EQ(text_reader_seek(&reader, c.offset), 0) << c.offset;
        EXPECT_EQ(text_reader_position(&reader), c.offset);
        std::vector<Piece> expected = expected_pieces(file, c.offset < size ? c.offset : size, 1000);
        if (expected.size() > c.pieces)
            expected.resize(c.pieces);
        EXPECT_TRUE(read_pieces(&reader, 1000, c.pieces) == expected) << "offset " << c.offset;
    }
    text_reader_close(&reader);
}

// A read that fails ends the lines as the end of the file does, and says
// so: a directory opens on POSIX and fails every read, as does the memory
// of the process at offset 0 (EIO); a seek to a negative offset fails.
TEST(TextReader, ReadErrorsAreNotTheEnd)
{
    test::TempDir dir;
    mkdir("directory", 0755);
    ASSERT_EQ(symlink("/proc/self/mem", "memory"), 0);
    test::write_file("input.txt", "a\nb\n");
    char line[16];
    for (const char* name : {"directory", "memory"}) {
        SCOPED_TRACE(name);
        TextReader reader;
        ASSERT_EQ(text_reader_open(&reader, name), 0);
        EXPECT_EQ(text_reader_read_line(&reader, line, sizeof line), -1);
        EXPECT_TRUE(reader.failed);
        text_reader_close(&reader);
    }
    TextReader reader;
    ASSERT_EQ(text_reader_open(&reader, "input.txt"), 0);
    while (text_reader_read_line(&reader, line, sizeof line) >= 0) {
    }
    EXPECT_FALSE(reader.failed) << "the end of a file is no failure";
    EXPECT_EQ(text_reader_seek(&reader, -1), -1);
    EXPECT_TRUE(reader.failed);
    EXPECT_EQ(text_reader_read_line(&reader, line, sizeof line), -1);
    text_reader_close(&reader);
}

TEST(TextReader, MissingFile)
{
    test::TempDir dir;
    TextReader reader;
    EXPECT_EQ(text_reader_open(&reader, "absent.txt"), -1);
}

}  // namespace
