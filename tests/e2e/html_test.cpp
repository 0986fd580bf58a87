// The HTML step through the real program: dumps in, the dictionary HTML
// out, and a run without any index.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace {

using e2e::HTML_HEADER;

// The console or log from the HTML step's first line on.
std::string from_html_step(const std::string& text)
{
    // The search text stops before the dots and the line end, so it is matched without e2e::text.
    size_t at = text.find("HTMLファイルを生成しています");
    // An empty result when the step never started makes the comparison fail instead of letting
    // substr throw on npos.
    return at == std::string::npos ? "" : text.substr(at);
}

TEST(HtmlStep, DumpsBecomeTheDictionary)
{
    e2e::Book book;
    book.write("dictbake.ini", "SORTCMD=" + e2e::sort_command() + "\nBOOKDIR=TEST\nAUTOKANA=1\n");
    // ずれ points at 1A2A:8, between the body lines at 1A2A:0 and 1A2A:10, so no line takes it up.
    // The other two keys use their own body position as title position, and the expected titles
    // are the body headings: 前の項目, not the 前 of fktitle.txt.
    book.write("fkindex.txt", "ID=C0\n"
                              "あい[1]\t[1A2B:1A0][1A2B:1A0]\n"
                              "まえ[2]\t[1A2A:0][1A2A:0]\n"
                              "ずれ[3]\t[1A2A:8][1A2A:8]\n");
    book.write("fktitle.txt", "[1A2A:0]前\n");
    // With AUTOKANA=1 the all-kana key あい is expected twice, as 表記 and as かな, while 愛 stays 表記
    // only.
    book.write("fhindex.txt", "ID=C0\n"
                              "愛[1]\t[1A2B:1A0][1A2B:100]\n"
                              "あい[2]\t[1A2B:1A0][1A2B:100]\n");
    book.write("fhtitle.txt", "[1A2B:100]愛\n");
    book.write("honmon.txt", "[1A2A:0]前の項目\n"
                             "[1A2A:10]<1F02>\n"
                             "[1A2B:1A0]<1F41><0100>あい<1F61>愛情の意<1F0A>\n"
                             "[1A2B:1D0]（例）愛を告げる\n");

    e2e::RunResult r = book.run();
    // An id is the block in eight hex digits and the offset in four: 1A2B:1A0 gives 00001A2B01A0.
    // Body lines without an index, such as 1A2A:10, continue the open entry.
    EXPECT_EQ(book.read("TEST.html"),
              e2e::text(std::string(HTML_HEADER) +
                        "<dt id=\"00001A2A0000\">前の項目</dt>\n"
                        "<key title=\"前の項目\" type=\"かな\">まえ</key>\n"
                        "<dd><p>\n "
                        "<br>\n&#x1F02;\n"
                        "<a name=\"00001A2B01A0\"></a>\n"
                        "\n</p></dd>\n"
                        "<dt id=\"00001A2B01A0\">あい</dt>\n"
                        "<key title=\"あい\" type=\"かな\">あい</key>\n"
                        "<key title=\"愛\" type=\"表記\">あい</key>\n"
                        "<key title=\"愛\" type=\"かな\">あい</key>\n"
                        "<key title=\"愛\" type=\"表記\">愛</key>\n"
                        "<dd><p>\n愛情の意<br>\n（例）愛を告げる\n"
                        "</dl>\n</body>\n</html>\n"));
    // The stray key is reported at 1A2B:01A0, the next indexed body line, and the step still
    // finishes.
    std::string lines = "HTMLファイルを生成しています...\n"
                        "使われないかなインデックスがあります\n"
                        "  本文位置=[00001A2B:01A0], インデックス=[00001A2A:0008]ずれ\n"
                        "HTMLファイルの生成が終了しました\n";
    // Cut to the expected length, because later steps add their own lines.
    EXPECT_EQ(from_html_step(r.console).substr(0, e2e::text(lines).size()), e2e::text(lines));
    EXPECT_EQ(from_html_step(r.log).substr(0, e2e::text(lines).size()), e2e::text(lines));
}

TEST(HtmlStep, NoIndexEndsTheRunWithAHeaderOnlyFile)
{
    e2e::Book book;
    book.write("dictbake.ini", "SORTCMD=my_sort\nBOOKDIR=TEST\n");
    book.write("my_sort", "never run\n");
    book.write("honmon.txt", "[10:0]本文\n");

    e2e::RunResult r = book.run();
    EXPECT_EQ(r.exit_status, 1);
    std::string lines = "かな/表記/英字いずれのインデックス/見出しもありません\n"
                        "HTMLファイルの生成を中止します\n"
                        "変換処理に失敗しました\n";
    // Nothing is cut off at the end here, so output after the elapsed time would fail the test.
    std::string console = r.console.substr(r.console.find("かな/表記/英字"));
    EXPECT_EQ(e2e::mask_times(console), e2e::text(lines + "経過時間: <elapsed>\n"));
    // The header is already written when the step gives up, and the file stays.
    EXPECT_EQ(book.read("TEST.html"), e2e::text(HTML_HEADER));
}

}  // namespace
