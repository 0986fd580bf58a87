// Text-mode line reading: CR LF read as LF, fgets-like pieces.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/text_reader.h"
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

TEST(TextReader, MissingFile)
{
    test::TempDir dir;
    TextReader reader;
    EXPECT_EQ(text_reader_open(&reader, "absent.txt"), -1);
}

}  // namespace
