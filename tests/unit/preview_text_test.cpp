// The preview's readers of dictbake's HTML and its writers of HTML and
// script data: what is markup, what is text, and that text from a book
// never leaves its string or element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preview/book_html.h"
#include "preview/external_sort.h"
#include "preview/out_file.h"
#include "preview/search_index.h"
#include "unit/temp_dir.h"

namespace {

TEST(ClassifyHtmlLine, DictbakesLinesAndNearMisses)
{
    struct Case {
        const char* line;
        HtmlLineKind kind;
        const char* id;
        const char* text;
    } cases[] = {
        {"", LINE_IS_EMPTY, "", ""},
        {"&#x1F02;", LINE_IS_START_MARKER, "", ""},
        {"&#x1F03;", LINE_IS_END_MARKER, "", ""},
        {"<a name=\"0000000106F2\"></a>", LINE_IS_ANCHOR, "0000000106F2", ""},
        {"<a name=\"0000000106f2\"></a>", LINE_IS_TEXT, "", ""},  // lower-case hex: not dictbake's
        {"<p>", LINE_IS_P_OPEN, "", ""},
        {"</p>", LINE_IS_P_CLOSE, "", ""},
        {"</p></dd>", LINE_IS_ENTRY_CLOSE, "", ""},
        {"<dd><p>", LINE_IS_DD_OPEN, "", ""},
        {"<dl>", LINE_IS_BODY_START, "", ""},
        {"</dl>", LINE_IS_BODY_END, "", ""},
        {"<dt id=\"000000010762\">あめ</dt>", LINE_IS_TERM, "000000010762", "あめ"},
        {"<dt id=\"000000010762\"></dt>", LINE_IS_TERM, "000000010762", ""},
        {"<dt id=\"00000001076\">あめ</dt>", LINE_IS_TEXT, "", ""},
        {"<dt id=\"000000010762\">あめ", LINE_IS_TEXT, "", ""},
        {"<p> ", LINE_IS_TEXT, "", ""},
        {"<script>alert(1)</script>", LINE_IS_TEXT, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HtmlLine line;
        classify_html_line(c.line, strlen(c.line), &line);
        EXPECT_EQ(line.kind, c.kind);
        if (c.kind == LINE_IS_ANCHOR || c.kind == LINE_IS_TERM) {
            EXPECT_STREQ(line.id, c.id);
        }
        if (c.kind == LINE_IS_TERM) {
            EXPECT_EQ(std::string(line.text, line.length), c.text);
        }
    }
}

TEST(ClassifyHtmlLine, KeysOfBothTypesWithTheFirstTypeTaken)
{
    const std::string kana = "<key title=\"あめ【雨】\" type=\"かな\">あめ</key>";
    HtmlLine line;
    classify_html_line(kana.data(), kana.size(), &line);
    ASSERT_EQ(line.kind, LINE_IS_KEY);
    EXPECT_TRUE(line.kana);
    EXPECT_EQ(std::string(line.title, line.title_length), "あめ【雨】");
    EXPECT_EQ(std::string(line.text, line.length), "あめ");

    // A key whose text repeats the type marker: the first one ends the title.
    const std::string odd = "<key title=\"t\" type=\"表記\">a\" type=\"かな\">b</key>";
    classify_html_line(odd.data(), odd.size(), &line);
    ASSERT_EQ(line.kind, LINE_IS_KEY);
    EXPECT_FALSE(line.kana);
    EXPECT_EQ(std::string(line.text, line.length), "a\" type=\"かな\">b");

    const std::string other = "<key title=\"t\" type=\"kana\">b</key>";
    classify_html_line(other.data(), other.size(), &line);
    EXPECT_EQ(line.kind, LINE_IS_TEXT);
}

// The pieces of a text, each as "kind:bytes".
std::vector<std::string> pieces(const std::string& text)
{
    std::vector<std::string> out;
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        InlinePiece piece;
        next_inline_piece(p, end, &piece);
        std::string shown = std::to_string(piece.kind) + ":" + std::string(p, piece.length);
        if (piece.kind == INLINE_CHAR)
            shown += "=" + std::to_string(piece.point);
        if (piece.kind == INLINE_INDENT)
            shown += "=" + std::to_string(piece.number);
        if (piece.kind == INLINE_LINK_OPEN)
            shown += "=" + std::string(piece.id);
        out.push_back(shown);
        p += piece.length;
    }
    return out;
}

TEST(NextInlinePiece, MarkupReferencesAndText)
{
    std::vector<std::string> expected = {
        std::to_string(INLINE_INDENT) + ":&#x1f09;&#x00;&#x02;=2",
        std::to_string(INLINE_TEXT) + ":空",
        std::to_string(INLINE_CHAR) + ":&#xE000;=57344",
        std::to_string(INLINE_CHAR) + ":&amp;=38",
        std::to_string(INLINE_LINK_OPEN) + ":<a href=\"#000000020000\">=000000020000",
        std::to_string(INLINE_TEXT) + ":くも",
        std::to_string(INLINE_LINK_CLOSE) + ":</a>",
        std::to_string(INLINE_BREAK) + ":<br>",
        std::to_string(INLINE_SOFT_BREAK) + ":\n",
        // A "<" or "&" of no markup is text, and the text runs on from it.
        std::to_string(INLINE_TEXT) + ":<script>x",
        std::to_string(INLINE_TEXT) + ":&#x;",
        std::to_string(INLINE_SUB_OPEN) + ":<sub>",
    };
    EXPECT_EQ(pieces("&#x1f09;&#x00;&#x02;空&#xE000;&amp;<a href=\"#000000020000\">くも</a><br>\n"
                     "<script>x&#x;<sub>"),
              expected);
}

TEST(PlainText, CharactersWithoutMarkupAndWholeCharactersOnly)
{
    char out[64];
    plain_text("a&lt;b<br>&#xE000;<sub>x</sub>\n", 30, out, sizeof out);
    EXPECT_STREQ(out, "a<b \xEE\x80\x80x");
    // An undecodable byte and a control reference become U+FFFD.
    plain_text("\x80&#x01;", 7, out, sizeof out);
    EXPECT_STREQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
    // Cut before a character that does not fit whole.
    plain_text("\x82\xA0\x82\xA2", 4, out, 6);
    EXPECT_STREQ(out, "\xE3\x81\x82");
}

// What the writers make of text, read back from their file.
std::string written(void (*write)(OutFile* out, const char* text, size_t length),
                    const std::string& text)
{
    test::TempDir dir;
    OutFile out;
    EXPECT_EQ(out_open(&out, "out.txt"), 0);
    write(&out, text.data(), text.size());
    EXPECT_EQ(out_close(&out), 0);
    FILE* file = fopen("out.txt", "rb");
    std::string bytes;
    char buffer[256];
    size_t got;
    while (file != NULL && (got = fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, got);
    if (file != NULL)
        fclose(file);
    return bytes;
}

TEST(OutFile, EscapesKeepBookTextInsideItsElementAndString)
{
    EXPECT_EQ(written(out_html, "<script>\"a\" & 'b'</script>"),
              "&lt;script&gt;&quot;a&quot; &amp; &#39;b&#39;&lt;/script&gt;");
    // In a script: no "</script>", no line or paragraph separator, no
    // quote or backslash ends the string.
    EXPECT_EQ(written(out_js, "</script>\xE2\x80\xA8\xE2\x80\xA9\"\\\n&"),
              "\\u003c/script\\u003e\\u2028\\u2029\\u0022\\u005c\\u000a\\u0026");
    const std::string other = u8"\u2027\u3042";
    EXPECT_EQ(written(out_js, other), other);
}

TEST(FoldSearchText, LettersWidthKanaAndAccents)
{
    // UTF-8, as the keys are (held in variables: the test macros quote
    // their arguments as plain literals, and ゔ has no Shift_JIS code).
    struct Case {
        const char* key;
        const char* folded;
    };
    const Case cases[] = {
        {u8"ABCｘＹ１カナヴーあ", u8"abcxy1かなゔーあ"},
        // Accented letters to the letters without; a combining mark
        // (e + U+0301) to nothing; × is no letter.
        {u8"CAFÉ crème Naïve Łódź Straße Œuvre Æon é ×", u8"cafe creme naive lodz strasse oeuvre aeon e ×"},
        {u8"Ǆ ÿ", u8"Ǆ y"},  // past the folded range: as it is
    };
    for (const Case& c : cases) {
        char out[128];
        fold_search_text(c.key, out, sizeof out);
        EXPECT_STREQ(out, c.folded) << c.key;
    }
    // A fold that outgrows the room ends before it, whole.
    char small[4];
    fold_search_text(u8"aaß", small, sizeof small);
    EXPECT_STREQ(small, "aa");
}

int collect_line(void* arg, const char* line, size_t length)
{
    ((std::vector<std::string>*)arg)->push_back(std::string(line, length));
    return 0;
}

TEST(SortFileLines, ManyRunsMergeToByteOrder)
{
    test::TempDir dir;
    // Enough lines for more runs than one merge takes, with prefixes of
    // one another, bytes above 0x7F and tabs.
    std::vector<std::string> lines;
    srand(7);
    std::string bytes;
    while (bytes.size() < (size_t)SORT_LINE_SIZE * 2 * (SORT_MERGE_WAYS + 8)) {
        std::string line;
        int length = rand() % 40;
        for (int i = 0; i < length; i++)
            line += "ab\t\xE3\x81\x82z"[rand() % 7];
        lines.push_back(line);
        bytes += line + "\n";
    }
    test::write_file("work.tmp", bytes);
    std::vector<std::string> sorted;
    ASSERT_EQ(sort_file_lines("work.tmp", 1, collect_line, &sorted), 0);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(sorted, lines);
    EXPECT_FALSE(fopen("work.tmp.run1", "rb") != NULL) << "run files are removed";

    test::write_file("empty.tmp", "");
    sorted.clear();
    EXPECT_EQ(sort_file_lines("empty.tmp", 1 << 20, collect_line, &sorted), 0);
    EXPECT_TRUE(sorted.empty());
    EXPECT_EQ(sort_file_lines("missing.tmp", 1 << 20, collect_line, &sorted), -1);
}

// The lines a reader of the stream written to a file would see: fgets
// with a buffer of SORT_LINE_SIZE, each line ending at "\n" or NUL.
std::vector<std::string> lines_as_read_from_a_file(const std::string& stream)
{
    test::write_file("stream.tmp", stream);
    FILE* file = fopen("stream.tmp", "rb");
    std::vector<std::string> lines;
    std::vector<char> buffer(SORT_LINE_SIZE);
    while (fgets(buffer.data(), SORT_LINE_SIZE, file) != NULL)
        lines.push_back(std::string(buffer.data(), strcspn(buffer.data(), "\n")));
    fclose(file);
    return lines;
}

int stop_at_third_line(void* arg, const char*, size_t)
{
    return ++*(int*)arg == 3 ? -1 : 0;
}

TEST(LineSorter, StreamInAnyPiecesSortsAsTheFileItWouldBe)
{
    test::TempDir dir;
    std::string stream;
    srand(11);
    while (stream.size() < (1u << 20)) {
        int length = rand() % 60;
        for (int i = 0; i < length; i++)
            stream += "ab\t\xE3\x81\x82z"[rand() % 7];
        stream += "\n";
    }
    // Lines a reader takes in pieces or cuts short, and no "\n" at the end.
    stream += std::string(SORT_LINE_SIZE - 1, 'q') + "\n";
    stream += std::string(SORT_LINE_SIZE * 2 + 5, 'r') + "\n\n";
    stream += std::string("cut") + '\0' + "hidden\n";
    stream += "last";
    std::vector<std::string> expected = lines_as_read_from_a_file(stream);
    std::sort(expected.begin(), expected.end());

    std::vector<std::string> sorted;
    for (int workers : {1, 2}) {  // many runs, written by one worker or by two
        LineSorter* sorter = line_sorter_open("keys", 1, NULL, workers);
        ASSERT_NE(sorter, nullptr);
        for (size_t at = 0; at < stream.size();) {
            size_t piece = rand() % 3 == 0 ? (size_t)(rand() % (3 * SORT_LINE_SIZE)) : (size_t)(rand() % 200);
            piece = std::min(piece, stream.size() - at);
            ASSERT_EQ(line_sorter_write(sorter, stream.data() + at, piece), 0);
            at += piece;
        }
        sorted.clear();
        ASSERT_EQ(line_sorter_finish(sorter, collect_line, &sorted), 0);
        EXPECT_EQ(sorted, expected) << workers << " workers";
        EXPECT_FALSE(fopen("keys.run1", "rb") != NULL) << "run files are removed";
    }

    // An emit that stops, and run files that cannot be written, fail it.
    LineSorter* sorter = line_sorter_open("keys", 1);
    ASSERT_EQ(line_sorter_write(sorter, stream.data(), stream.size()), 0);
    int seen = 0;
    EXPECT_EQ(line_sorter_finish(sorter, stop_at_third_line, &seen), -1);
    EXPECT_EQ(seen, 3);
    EXPECT_FALSE(fopen("keys.run1", "rb") != NULL);
    sorter = line_sorter_open("no-such-dir/keys", 1);
    line_sorter_write(sorter, stream.data(), stream.size());
    sorted.clear();
    EXPECT_EQ(line_sorter_finish(sorter, collect_line, &sorted), -1);
}

// Lines that do not start with "b" count for the cuts.
bool counted_line(const char* line, size_t length)
{
    return length == 0 || line[0] != 'b';
}

struct Range {
    long long counted_before = -1;
    std::vector<std::string> lines;
};

int start_range(void* arg, long long counted_before)
{
    ((Range*)arg)->counted_before = counted_before;
    return 0;
}

int collect_range_line(void* arg, const char* line, size_t length)
{
    ((Range*)arg)->lines.push_back(std::string(line, length));
    return 0;
}

TEST(LineSorter, RangesMergedSideBySideBeginAtSteps)
{
    test::TempDir dir;
    // Short lines of few letters: many equal lines, also where cuts fall.
    // Lines that fit in memory, a few runs, and more runs than one merge
    // takes are merged in one range.
    const struct {
        size_t size;
        int ranges;
        long long step;
        bool split;
    } cases[] = {
        {2000, 3, 7, false},
        {1 << 18, 2, 1, true},
        {1 << 18, 3, 7, true},
        {1 << 18, SORT_RANGES_MAX, 1000, true},
        {1 << 18, SORT_RANGES_MAX, 100000, false},  // no cut reaches a step
        {1 << 20, 2, 1000, false},  // 4,096 lines a run: over 32 runs
    };
    for (int workers : {1, 2})
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.ranges) +
                     " ranges, step " + std::to_string(c.step) + ", " + std::to_string(workers) +
                     " workers");
        std::string stream;
        srand((unsigned)c.size);
        while (stream.size() < c.size) {
            int length = rand() % 6;
            for (int i = 0; i < length; i++)
                stream += "kab"[rand() % 3];
            stream += "\n";
        }
        std::vector<std::string> expected = lines_as_read_from_a_file(stream);
        std::sort(expected.begin(), expected.end());
        LineSorter* sorter = line_sorter_open("keys", 1, counted_line, workers);
        ASSERT_NE(sorter, nullptr);
        ASSERT_EQ(line_sorter_write(sorter, stream.data(), stream.size()), 0);
        Range got[SORT_RANGES_MAX];
        void* args[SORT_RANGES_MAX];
        for (int p = 0; p < SORT_RANGES_MAX; p++)
            args[p] = &got[p];
        int used = 0;
        ASSERT_EQ(line_sorter_finish_ranges(sorter, c.ranges, c.step, start_range,
                                            collect_range_line, args, &used),
                  0);
        EXPECT_EQ(used > 1, c.split) << used << " ranges used";
        EXPECT_LE(used, c.ranges);
        std::vector<std::string> all;
        long long counted = 0;
        for (int p = 0; p < used; p++) {
            EXPECT_EQ(got[p].counted_before, counted) << "range " << p;
            EXPECT_EQ(counted % c.step, 0) << "range " << p;
            all.insert(all.end(), got[p].lines.begin(), got[p].lines.end());
            for (const std::string& line : got[p].lines)
                counted += counted_line(line.data(), line.size()) ? 1 : 0;
        }
        for (int p = used; p < SORT_RANGES_MAX; p++)
            EXPECT_EQ(got[p].counted_before, -1) << "range " << p << " not begun";
        EXPECT_EQ(all, expected);
        EXPECT_FALSE(fopen("keys.run1", "rb") != NULL) << "run files are removed";
    }
}

}  // namespace
