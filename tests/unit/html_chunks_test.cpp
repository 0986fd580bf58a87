// The HTML step's body pass cut into chunks of many sizes: whatever the
// cut, the HTML file and the log must be those of one pass over the whole
// body file (one chunk holding everything).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dictbake.h"
#include "e2e/harness.h"
#include "html/html_writer.h"
#include "book/readers.h"
#include "io/chunked_pass.h"
#include "platform/platform.h"
#include "unit/temp_dir.h"

namespace {

using test::write_file;

const long long ONE_CHUNK = 1LL << 40;

// A body dump that is hard to cut: every kind of line the pass meets, at
// positions 0x40 apart, and index lines of all three kinds pointing at
// them (some at no line start, so that they are reported as unused).
class ChunkBook {
public:
    ChunkBook(int repeats, bool long_lines)
    {
        for (int r = 0; r < repeats; r++)
            add_round(r, long_lines);
        add_line("最後の行、改行なし", "");
    }
    // Writes the body, index and title data files.
    void write() const
    {
        write_file("honmon.txt", body_);
        for (int k = 0; k < INDEX_KIND_COUNT; k++) {
            write_file(INDEX_KINDS[k].data_file, index_[k]);
            std::string titles;
            for (const auto& title : titles_[k]) {
                size_t slot = (size_t)(title.first - FIRST_LINE) * 4;
                if (titles.size() < slot + title.second.size() + 1)
                    titles.resize(slot + title.second.size() + 1, '\0');
                titles.replace(slot, title.second.size(), title.second);
            }
            write_file(INDEX_KINDS[k].title_file, titles);
        }
    }
    size_t body_size() const { return body_.size(); }

    static const uint32_t FIRST_LINE = 0x100 * 2048;  // also every title base

private:
    // "[block:offset]" of the next line.
    std::string next_head() const
    {
        char head[32];
        snprintf(head, sizeof head, "[%X:%X]", (unsigned)(at_ / 2048), (unsigned)(at_ % 2048));
        return head;
    }
    // Appends a line with a position; returns the position (linear).
    uint32_t add_line(const std::string& text, const char* end)
    {
        uint32_t pos = at_;
        body_ += next_head() + text + end;
        at_ += 0x40;
        return pos;
    }
    // A line of total bytes (line end included) of two-byte characters,
    // an ASCII byte padding an odd count.
    uint32_t add_sized_line(size_t total, const char* end)
    {
        size_t text = total - next_head().size() - strlen(end);
        std::string bytes;
        while (bytes.size() + 2 <= text)
            bytes += "長";
        if (bytes.size() < text)
            bytes += "x";
        return add_line(bytes, end);
    }
    // An index line of kind k at linear body position pos; a title, when
    // given, stands at a heading position of its own.
    void add_entry(int k, uint32_t pos, const std::string& key, const std::string& title = "")
    {
        uint32_t heading = pos;
        if (!title.empty()) {
            heading = pos + 0x10;
            titles_[k][heading] = title;
        }
        char positions[64];
        snprintf(positions, sizeof positions, "%08X|%04X|%08X|%04X|", (unsigned)(pos / 2048),
                 (unsigned)(pos % 2048), (unsigned)(heading / 2048), (unsigned)(heading % 2048));
        index_[k] += positions + key + "|\n";
    }
    void add_round(int r, bool long_lines)
    {
        std::string n = std::to_string(r);
        uint32_t p = add_line("<1F41><0100>見出し" + n + "<1F61>本文です", "\r\n");
        add_entry(INDEX_KANA, p, "みだし" + n);
        add_entry(INDEX_HYOKI, p + 4, "あいう", "題" + n);  // within the heading tag
        add_line("続きの行\r中にCR" + n, "\n");
        body_ += "位置のない行\r\n";
        add_line("", "\n");  // empty text
        add_line("<1F02>", "\r\n");
        p = add_line("アンカーの行&<>" + n, "\n");
        add_entry(INDEX_ALPHA, p, "anchor" + n);
        add_line("<1F03>", "\n");
        p = add_line("<1F09><0001>字下げ" + n, "\r\n");
        add_entry(INDEX_KANA, p, "じさげ");
        p = add_line(std::string("NUL\0の後", 8) + n, "\n");
        add_entry(INDEX_HYOKI, p + 1, "使われない");  // after the line's start
        p = add_line("<1F09><0000><1F41><0100>語<1F61>意味", "\n");
        add_entry(INDEX_ALPHA, p + 8, "word", "タイトル");  // end of the span
        add_entry(INDEX_ALPHA, p + 9, "past");               // just past it
        add_line("CRを二つ", "\r\r\n");
        add_line("\r", "\r\n");
        add_line(std::string((size_t)(r * 37) % 300, 'a') + "可変長", "\n");
        body_ += "\n\r\n";  // bare line ends
        if (!long_lines)
            return;
        p = add_sized_line(BODY_LINE_MAX + 101, "\n");  // cut
        add_entry(INDEX_KANA, p, "ながい");
        add_sized_line(BODY_LINE_MAX, "\n");          // whole
        add_sized_line(BODY_LINE_MAX + 1, "\n");      // the line end after a full read
        add_sized_line(BODY_LINE_MAX + 1, "\r\n");    // CR at the end of a full read
        add_sized_line(BODY_LINE_MAX + 2, "\r\n");    // CR LF after a full read
        add_sized_line(BODY_LINE_MAX + 1, "\r\rx\n"); // cut after a CR
        body_ += std::string(200000, 'z') + "位置なしの長い行\n";
        add_sized_line(3 * TEXT_READER_BLOCK_SIZE, "\r\n");  // cut
    }

    std::string body_;
    std::string index_[INDEX_KIND_COUNT];
    std::map<uint32_t, std::string> titles_[INDEX_KIND_COUNT];
    uint32_t at_ = FIRST_LINE;
};

struct Output {
    int status;
    std::string html;
    std::string log;
};

class HtmlChunks : public ::testing::Test {
protected:
    void SetUp() override
    {
        memset(&g_run, 0, sizeof g_run);
        strcpy(g_run.html_name, "TEST.html");
        g_run.auto_kana = 1;
        g_run.kana_title_base = g_run.hyoki_title_base = g_run.alpha_title_base =
            ChunkBook::FIRST_LINE / 2048;
    }
    void TearDown() override
    {
        g_run.chunk_size = 0;
        platform_set_threads_allowed(true);
    }

    Output run_with_chunks(long long chunk_size)
    {
        g_run.chunk_size = chunk_size;
        remove("dictbake.log");
        int status = write_html();
        return {status, e2e::read_file("TEST.html"), e2e::read_file("dictbake.log")};
    }
    // Every chunk size gives the output of one chunk.
    void expect_same_as_one_chunk(const ChunkBook& book, const std::vector<long long>& sizes)
    {
        book.write();
        Output whole = run_with_chunks(ONE_CHUNK);
        ASSERT_EQ(whole.status, 0) << whole.log;
        // The book reaches the parts of the merge it was made for.
        EXPECT_NE(whole.log.find("使われない表記インデックスがあります"), std::string::npos);
        EXPECT_NE(whole.log.find("使われない英字インデックスがあります"), std::string::npos);
        EXPECT_NE(whole.html.find("<a name=\""), std::string::npos);
        EXPECT_NE(whole.html.find("&#x1F03;"), std::string::npos);
        EXPECT_NE(whole.html.find("type=\"かな\">あいう"), std::string::npos);
        for (long long size : sizes) {
            Output cut = run_with_chunks(size);
            EXPECT_EQ(cut.status, 0) << "chunk size " << size;
            EXPECT_TRUE(cut.html == whole.html) << "chunk size " << size;
            EXPECT_EQ(cut.log, whole.log) << "chunk size " << size;
        }
    }
    test::TempDir dir_;
};

TEST_F(HtmlChunks, ShortLinesCutAtEveryByte)
{
    ChunkBook book(12, false);
    expect_same_as_one_chunk(book, {1, 2, 3, 7, 64, 1000, 0});
}

TEST_F(HtmlChunks, LongLinesAndManyChunksPerConverter)
{
    ChunkBook book(3, true);
    ASSERT_GT(book.body_size(), (size_t)10 * TEXT_READER_BLOCK_SIZE);
    expect_same_as_one_chunk(book, {1000, 4096, 65535, 65536, 65537, 200000, 0});
    Output whole = run_with_chunks(0);
    EXPECT_NE(whole.log.find("65534 バイトを超えるため"), std::string::npos);
}

// When no thread can be started, every worker's job is done by the merge
// itself, with the same output.
TEST_F(HtmlChunks, WithoutThreadsTheMergeDoesTheWork)
{
    ChunkBook book(12, false);
    book.write();
    Output threaded = run_with_chunks(64);
    platform_set_threads_allowed(false);
    for (long long size : {1LL, 64LL, 0LL}) {
        Output alone = run_with_chunks(size);
        EXPECT_EQ(alone.status, 0) << "chunk size " << size;
        EXPECT_TRUE(alone.html == threaded.html) << "chunk size " << size;
        EXPECT_EQ(alone.log, threaded.log) << "chunk size " << size;
    }
}

}  // namespace
