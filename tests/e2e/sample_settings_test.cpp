// The sample dictbake.ini of the release packages (packaging/dictbake.ini,
// kept in UTF-8 and shipped in Shift_JIS) is a good settings file.
#include <gtest/gtest.h>

#include <string>

#include "e2e/harness.h"

namespace {

// Runs the program on the converted sample in a new book directory and checks only the settings
// steps; the exit status is not compared.
TEST(SampleSettings, EveryLineIsGood)
{
    std::string sample =
        e2e::read_file(std::string(DICTBAKE_SOURCE_DIR) + "/packaging/dictbake.ini");
    // An empty sample stops the test here, rather than showing up later as a missing echo.
    ASSERT_FALSE(sample.empty());
    bool ok = true;
    std::string settings = e2e::shift_jis_from_utf8(sample, &ok);
    ASSERT_TRUE(ok) << "the sample converts to Shift_JIS";

    e2e::Book book;
    book.write("dictbake.ini", settings);
    e2e::RunResult r = book.run();
    // The echo shows BASEPATH and OUTPATH with the platform's separator at the end, so the
    // expected text is built with it.
    const std::string s = e2e::sep();
    std::string echo = "変換設定は以下のとおりです\n"
                       "  BASEPATH = output" + s + "\n"
                       "  OUTPATH = book" + s + "\n"
                       "  SORTCMD = \n"
                       "  AUTOKANA = 0\n"
                       "  EBTYPE = 0\n"
                       "  BOOKTITLE = 見本辞典\n"
                       "  BOOKTYPE = 国語辞典\n"
                       "  BOOKDIR = SAMPLE\n"
                       "  生成されるHTMLファイル = SAMPLE.html\n"
                       "  生成されるPKSファイル = SAMPLE.pks\n"
                       "基準ディレクトリ output を新規作成しました\n"
                       "出力先ディレクトリ book を新規作成しました\n";
    // A search, not a comparison, because the console starts with the working directory line.
    EXPECT_NE(r.console.find(e2e::text(echo)), std::string::npos) << r.console;
    // Bad lines are reported before the echo, so the match above would not reveal them.
    EXPECT_EQ(r.console.find("設定ファイルに不正な行"), std::string::npos);
}

}  // namespace
